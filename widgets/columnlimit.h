#pragma once

class QLineEdit;
class QString;
class TTable;

// An entry bound to a text column takes at most the column's length, as the
// table's field gives it.
void limitToColumn(QLineEdit *edit, const TTable &table, const QString &fieldName);
