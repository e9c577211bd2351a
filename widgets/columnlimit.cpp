/*
 * Caps a line edit at a text column's size; a missing field, another type or a non-positive size
 * leaves it unchanged.
 */
#include "widgets/columnlimit.h"

#include "data/dbtable.h"

#include <QLineEdit>

void limitToColumn(QLineEdit *edit, const TTable &table, const QString &fieldName)
{
    if (!table.hasField(fieldName))
        return;
    const TField &field = table.field(fieldName);
    if (field.type == TField::Type::String && field.size > 0)
        edit->setMaxLength(field.size);
}
