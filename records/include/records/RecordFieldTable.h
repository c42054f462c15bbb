#pragma once
// The fields of a unit record, one row each: its key in the JSON object of a
// record line, its column in the database, and how its value is written to
// and read back from either. The JSON writer and reader (Record.h) and the
// database's schema, inserts and selects (RecordDatabase.h) are all made of
// this one table, so that a field is added in one place and none is written
// to one target and forgotten by another.

#include <span>

#include <QJsonValue>
#include <QVariant>

#include "records/Record.h"

namespace qm9::records {

struct RecordField {
    // The key in the record's JSON object; a dot nests it in an object of
    // its own ("image.crc", "image.written.range"). A key at the top is
    // written on every line (null where the field has no value; an object
    // none of whose fields has one is null); a nested key with no value is
    // left out, and an object left empty with it.
    QLatin1String key;
    QLatin1String topKey;  // the key's top-level part ("image" of "image.crc")
    bool nested;
    // The column in the attempts table, its SQL type (the same in SQLite and
    // PostgreSQL) and the schema version that added it. The table's columns
    // are in the order of these rows.
    const char* column;
    const char* sqlType;
    int since;
    // Whether the report (and its filters) reads the field from a record
    // line; a field it does not read is still checked for its type.
    bool forReport;
    // The type a key at the top must have when it is neither missing nor
    // null (a nested key is read as it comes).
    QJsonValue::Type jsonType;
    // The field's value in JSON; undefined where the key is left out.
    QJsonValue (*toJson)(const UnitRecord& record);
    // The value bound to its column (a null QVariant: SQL NULL).
    QVariant (*toSql)(const UnitRecord& record);
    // Reads the JSON value into the record; false for a value that is not
    // of the field's form (an image CRC that is no 4-digit hex number).
    bool (*fromJson)(UnitRecord& record, const QJsonValue& value);
    // Reads the column's value into the record.
    void (*fromSql)(UnitRecord& record, const QVariant& value);
};

// Every field of a record, in the order of the table's columns.
std::span<const RecordField> RecordFieldTable();

}  // namespace qm9::records
