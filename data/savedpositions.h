#pragma once

class Tdm;

// Remembers the data module's positions for the life of a long operation
// and, when it ends, hides the busy panel and restores them. After an error
// the first error is the one reported: a second one while restoring is
// dropped.
class TSavedPositions
{
public:
    explicit TSavedPositions(Tdm &data);
    ~TSavedPositions();
    // The operation went well: hides the busy panel and restores the
    // positions now, letting an error of the restore reach the caller.
    void finish();

    TSavedPositions(const TSavedPositions &) = delete;
    TSavedPositions &operator=(const TSavedPositions &) = delete;

private:
    Tdm &m_data;
    bool m_finished = false;
};
