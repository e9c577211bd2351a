#pragma once

#include <QIcon>

// The program's image list: 21 small icons that buttons, menus and
// commands use by index (2 add, 1 delete, 4 edit, 16 help, ...). The
// pictures are the program's own (SVG, compiled in), so they look the same
// whatever icon theme the desktop has or lacks.
constexpr int imageListCount = 21;
QIcon imageListIcon(int index);
// The resource path of a picture of the image list (empty outside it).
QString imageListFile(int index);
// A picture of the program outside the image list by its name
// ("calendar", "calculator"); empty when there is none.
QIcon programIcon(const QString &name);
