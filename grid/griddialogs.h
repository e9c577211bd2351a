#pragma once

#include <QDialog>

#include "grid/gridproxy.h"

class TDBGrid;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QLabel;

// The data-aware grid's own dialogs. Each is created for one use, shown
// modally by its run() and deleted before run() returns.

// Find (Ctrl+F): a text in one column or in all, case-insensitive, any part
// of the cell; "Najít další" moves the grid to the next matching row.
class TGridFindDialog : public QDialog
{
    Q_OBJECT
public:
    static void run(TDBGrid *grid);
    explicit TGridFindDialog(TDBGrid *grid);
    // Finds the next row after the current one (wrapping); true when found.
    bool findNext();

    QLineEdit *eText;
    QComboBox *cbColumn;
    QCheckBox *chCase;
    QCheckBox *chWhole;
    QLabel *lResult;

private:
    TDBGrid *m_grid;
};

// Columns (Ctrl+W): which columns the grid shows.
class TGridColumnsDialog : public QDialog
{
    Q_OBJECT
public:
    static void run(TDBGrid *grid);
    explicit TGridColumnsDialog(TDBGrid *grid);
    void apply();

    QListWidget *lbColumns;

private:
    TDBGrid *m_grid;
};

// Filter (Ctrl+T): conditions on columns that all must hold.
class TGridFilterDialog : public QDialog
{
    Q_OBJECT
public:
    static void run(TDBGrid *grid);
    explicit TGridFilterDialog(TDBGrid *grid);
    void addCondition();
    void apply();

    QComboBox *cbColumn;
    QComboBox *cbOperator;
    QLineEdit *eValue;
    QListWidget *lbConditions;

private:
    void refreshList();
    TDBGrid *m_grid;
    QList<TGridCondition> m_conditions;
};

// Sort (Ctrl+S): the column and direction in which the grid shows its rows.
class TGridSortDialog : public QDialog
{
    Q_OBJECT
public:
    static void run(TDBGrid *grid);
    explicit TGridSortDialog(TDBGrid *grid);
    void apply();

    QComboBox *cbColumn;
    QRadioButton *rbAscending;
    QRadioButton *rbDescending;

private:
    TDBGrid *m_grid;
};
