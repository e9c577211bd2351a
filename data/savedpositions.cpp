/*
 * Saves the data module's positions when built and restores them once: in finish, letting errors
 * pass, or else in the destructor, swallowing them.
 */
#include "data/savedpositions.h"

#include "data/datamodule.h"
#include "data/userhooks.h"

TSavedPositions::TSavedPositions(Tdm &data) : m_data(data)
{
    m_data.savePositions();
}

TSavedPositions::~TSavedPositions()
{
    if (m_finished)
        return;
    CoreUi::hideProgress();
    try {
        m_data.restorePositions();
    } catch (...) { }
}

void TSavedPositions::finish()
{
    m_finished = true;
    CoreUi::hideProgress();
    m_data.restorePositions();
}
