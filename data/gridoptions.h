#pragma once

#include <QFlags>

// The options of a data-aware grid, as one set of flags that the core hands
// to the windows.
namespace Grid {

enum Option : unsigned {
    Titles = 0x0001, // column titles shown
    Indicator = 0x0002, // row indicator column
    ColumnResize = 0x0004, // columns resizable by the user
    ColumnLines = 0x0008, // vertical lines between columns
    RowLines = 0x0010, // horizontal lines between rows
    RowSelect = 0x0020, // the whole row is selected
    Editing = 0x0040, // in-place editing of cells
    ColumnMoving = 0x0080, // columns can be dragged to another place
    Tabs = 0x0100, // Tab moves between cells
    AlwaysShowSelection = 0x0200,
    ConfirmDelete = 0x0400,
    CancelOnExit = 0x0800,
    MultiSelect = 0x1000,
};
Q_DECLARE_FLAGS(Options, Option)

} // namespace Grid

Q_DECLARE_OPERATORS_FOR_FLAGS(Grid::Options)
