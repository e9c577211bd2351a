#pragma once

// Scratch folders of the suites. They go to a memory file system when the
// machine has one: the suites write many small SQLite databases, and every
// commit of one waits for the disk to sync, which a memory file system
// answers at once. Elsewhere they go to the usual temporary folder.

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QString>
#include <QTemporaryDir>

// Whether `folder` is a writable memory file system with room for the
// suites' scratch files.
inline bool isRoomyMemoryFolder(const QString &folder)
{
    constexpr qint64 roomNeeded = 256 * 1024 * 1024;
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
        return false;
    const QStorageInfo volume(folder);
    return volume.isValid() && volume.isReady() && !volume.isReadOnly() && volume.fileSystemType() == "tmpfs"
           && volume.bytesAvailable() >= roomNeeded;
}

// The folder that holds the scratch folders: /dev/shm, else the session's
// runtime folder when it is a memory file system, else the temporary
// folder. Chosen once per run, before a test points XDG_RUNTIME_DIR or
// TMPDIR elsewhere.
inline QString scratchRoot()
{
    static const QString root = [] {
        for (const QString &folder : {QStringLiteral("/dev/shm"), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
            if (isRoomyMemoryFolder(folder))
                return QDir(folder).absolutePath();
        }
        return QDir::tempPath();
    }();
    return root;
}

// A new, empty folder under scratchRoot(), removed with the object.
class ScratchDir : public QTemporaryDir
{
public:
    ScratchDir() : QTemporaryDir(scratchRoot() + QStringLiteral("/torvelka-test-XXXXXX")) { }
};
