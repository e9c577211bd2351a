#pragma once

#include <QIcon>

// The program's image list: 21 small icons that buttons, menus and
// commands use by index (2 add, 1 delete, 4 edit, 16 help, ...). Each comes
// from the desktop's icon theme when it has one, else it is drawn here.
constexpr int imageListCount = 21;
QIcon imageListIcon(int index);
