#include "records/RecordFieldTable.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "boot/ServiceTexts.h"

namespace qm9::records {

namespace {

// The field a row keeps: the member reached through `Member` (the image's
// name: &UnitRecord::image, &ImageIdentity::name), or with no member the
// whole record (a field whose spelling depends on others).
template <auto... Member, typename Record>
constexpr auto& At(Record& record) {
    return (record .* ... .* Member);
}

// How a field's value is spelt in JSON and SQL and read back from each:
// kJsonType (the type of a key at the top), json(value), sql(value),
// fromJson(value, into) (false: not of its form) and fromSql(value, into).

// A nested key with no value: left out of the line.
QJsonValue LeftOut() { return QJsonValue(QJsonValue::Undefined); }

// A text written as it is, the empty text as "".
struct Text {
    static constexpr auto kJsonType = QJsonValue::String;
    static QJsonValue json(const QString& value) { return value; }
    static QVariant sql(const QString& value) { return value; }
    static bool fromJson(const QJsonValue& value, QString& into) {
        into = value.toString();
        return true;
    }
    static void fromSql(const QVariant& value, QString& into) { into = value.toString(); }
};

// A text that is null where it is empty.
struct TextOrNull : Text {
    static QJsonValue json(const QString& value) { return value.isEmpty() ? QJsonValue() : QJsonValue(value); }
    static QVariant sql(const QString& value) { return value.isEmpty() ? QVariant() : QVariant(value); }
};

struct Integer {
    static constexpr auto kJsonType = QJsonValue::Double;
    static QJsonValue json(int value) { return value; }
    static QVariant sql(int value) { return value; }
    static bool fromJson(const QJsonValue& value, int& into) {
        into = static_cast<int>(value.toDouble());
        return true;
    }
    static void fromSql(const QVariant& value, int& into) { into = value.toInt(); }
};

struct Flag {
    static constexpr auto kJsonType = QJsonValue::Bool;
    static QJsonValue json(bool value) { return value; }
    static QVariant sql(bool value) { return value; }
    static bool fromJson(const QJsonValue& value, bool& into) {
        into = value.toBool();
        return true;
    }
    static void fromSql(const QVariant& value, bool& into) { into = value.toBool(); }
};

// The attempt's duration, kept to the millisecond.
struct Seconds {
    static constexpr auto kJsonType = QJsonValue::Double;
    static QJsonValue json(double value) { return RecordSeconds(value); }
    static QVariant sql(double value) { return RecordSeconds(value); }
    static bool fromJson(const QJsonValue& value, double& into) {
        into = value.toDouble();
        return true;
    }
    static void fromSql(const QVariant& value, double& into) { into = value.toDouble(); }
};

// The start of the attempt: RecordTimeText, which sorts as time.
struct Time {
    static constexpr auto kJsonType = QJsonValue::String;
    static QJsonValue json(const QDateTime& value) { return RecordTimeText(value); }
    static QVariant sql(const QDateTime& value) { return RecordTimeText(value); }
    static bool fromJson(const QJsonValue& value, QDateTime& into) {
        into = RecordTime(value.toString());
        return true;
    }
    static void fromSql(const QVariant& value, QDateTime& into) { into = RecordTime(value.toString()); }
};

// Four hexadecimal digits, exactly, in a record line.
std::optional<uint16_t> Hex4Of(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (ok && text.size() == 4 && value <= 0xFFFF) return static_cast<uint16_t>(value);
    return std::nullopt;
}

// The image's CRC-16: "3CEC".
struct Crc {
    static constexpr auto kJsonType = QJsonValue::String;
    static QJsonValue json(uint16_t value) { return Hex4(value); }
    static QVariant sql(uint16_t value) { return Hex4(value); }
    static bool fromJson(const QJsonValue& value, uint16_t& into) {
        const QString text = value.toString();
        if (text.isEmpty()) return true;
        const std::optional<uint16_t> crc = Hex4Of(text);
        into = crc.value_or(0);
        return crc.has_value();
    }
    static void fromSql(const QVariant& value, uint16_t& into) {
        into = static_cast<uint16_t>(value.toString().toUInt(nullptr, 16));
    }
};

// The module's CRC-16 where it was asked, else null.
struct CrcOrNull {
    static constexpr auto kJsonType = QJsonValue::String;
    static QJsonValue json(const std::optional<uint16_t>& value) {
        return value ? QJsonValue(Hex4(*value)) : QJsonValue();
    }
    static QVariant sql(const std::optional<uint16_t>& value) { return value ? QVariant(Hex4(*value)) : QVariant(); }
    static bool fromJson(const QJsonValue& value, std::optional<uint16_t>& into) {
        const QString text = value.toString();
        if (text.isEmpty()) return true;
        into = Hex4Of(text);
        return into.has_value();
    }
    static void fromSql(const QVariant& value, std::optional<uint16_t>& into) {
        if (const QString text = value.toString(); !text.isEmpty())
            into = static_cast<uint16_t>(text.toUInt(nullptr, 16));
    }
};

// The bytes the image places.
struct Bytes {
    static constexpr auto kJsonType = QJsonValue::Double;
    static QJsonValue json(uint64_t value) { return static_cast<qint64>(value); }
    static QVariant sql(uint64_t value) { return static_cast<qint64>(value); }
    static bool fromJson(const QJsonValue& value, uint64_t& into) {
        into = static_cast<uint64_t>(value.toDouble());
        return true;
    }
    static void fromSql(const QVariant& value, uint64_t& into) { into = value.toULongLong(); }
};

// The image's format by its name ("S-record"); a name of none is left as
// the record has it.
struct Format {
    static constexpr auto kJsonType = QJsonValue::String;
    static QJsonValue json(ImageFormat value) { return ImageFormatName(value); }
    static QVariant sql(ImageFormat value) { return ImageFormatName(value); }
    static void read(const QString& name, ImageFormat& into) {
        for (ImageFormat f : {ImageFormat::IntelHex, ImageFormat::SRecord, ImageFormat::Raw, ImageFormat::Empty})
            if (ImageFormatName(f) == name) into = f;
    }
    static bool fromJson(const QJsonValue& value, ImageFormat& into) {
        read(value.toString(), into);
        return true;
    }
    static void fromSql(const QVariant& value, ImageFormat& into) { read(value.toString(), into); }
};

// The failure stage's number: only for an attempt that failed in a stage
// (NG, INTERRUPTED).
struct StageNumber {
    static constexpr auto kJsonType = QJsonValue::Double;
    static QJsonValue json(const UnitRecord& r) { return r.failedInAStage() ? QJsonValue(r.failureStage) : LeftOut(); }
    static QVariant sql(const UnitRecord& r) { return r.failedInAStage() ? QVariant(r.failureStage) : QVariant(); }
    static bool fromJson(const QJsonValue& value, UnitRecord& r) {
        r.failureStage = value.toInt();
        return true;
    }
    static void fromSql(const QVariant& value, UnitRecord& r) { r.failureStage = value.toInt(); }
};

// The failure stage's name. A line gives it beside the number, whether its
// own or the number's; the database keeps only a name of its own (a set-up
// failure's step). Read after the number.
struct StageName {
    static constexpr auto kJsonType = QJsonValue::String;
    static QJsonValue json(const UnitRecord& r) {
        return r.failedInAStage() ? QJsonValue(RecordStageName(r)) : LeftOut();
    }
    static QVariant sql(const UnitRecord& r) { return TextOrNull::sql(r.failureStageName); }
    static bool fromJson(const QJsonValue& value, UnitRecord& r) {
        if (const QString name = value.toString(); name != FailureStageName(r.failureStage)) r.failureStageName = name;
        return true;
    }
    static void fromSql(const QVariant& value, UnitRecord& r) { r.failureStageName = value.toString(); }
};

// What the attempt writes of the image (its range, its SHA-256): in a line
// only where the record has the written part's SHA-256.
template <QString UnitRecord::*Member>
struct Written {
    static constexpr auto kJsonType = QJsonValue::String;
    static QJsonValue json(const UnitRecord& r) {
        return r.writtenSha256.isEmpty() ? LeftOut() : QJsonValue(r.*Member);
    }
    static QVariant sql(const UnitRecord& r) { return TextOrNull::sql(r.*Member); }
    static bool fromJson(const QJsonValue& value, UnitRecord& r) { return Text::fromJson(value, r.*Member); }
    static void fromSql(const QVariant& value, UnitRecord& r) { Text::fromSql(value, r.*Member); }
};

constexpr bool kReport = true;        // the report reads it
constexpr bool kNotForReport = false;  // only a whole record has it

template <typename Spelling, auto... Member>
constexpr RecordField Field(const char* key, const char* column, const char* sqlType, int since, bool forReport) {
    const std::string_view whole(key);
    const size_t dot = whole.find('.');
    return {QLatin1String(whole.data(), static_cast<qsizetype>(whole.size())),
            QLatin1String(whole.data(), static_cast<qsizetype>(std::min(dot, whole.size()))),
            dot != std::string_view::npos,
            column,
            sqlType,
            since,
            forReport,
            Spelling::kJsonType,
            [](const UnitRecord& r) { return Spelling::json(At<Member...>(r)); },
            [](const UnitRecord& r) { return Spelling::sql(At<Member...>(r)); },
            [](UnitRecord& r, const QJsonValue& v) { return Spelling::fromJson(v, At<Member...>(r)); },
            [](UnitRecord& r, const QVariant& v) { Spelling::fromSql(v, At<Member...>(r)); }};
}

using R = UnitRecord;
using I = ImageIdentity;

// Schema version 1: the attempt's record as one station wrote it; 2: the
// line's fields; 3: the failure stage's name and the written part.
constexpr RecordField kFields[] = {
    Field<Text, &R::id>("id", "id", "TEXT PRIMARY KEY", 1, kReport),
    Field<Time, &R::start>("time", "started_at", "TEXT NOT NULL", 1, kReport),
    Field<Text, &R::host>("host", "host", "TEXT", 1, kNotForReport),
    Field<Text, &R::toolVersion>("tool_version", "tool_version", "TEXT", 1, kNotForReport),
    Field<Text, &R::port>("port", "port", "TEXT", 1, kNotForReport),
    Field<TextOrNull, &R::adapter>("adapter", "adapter", "TEXT", 1, kNotForReport),
    Field<TextOrNull, &R::model>("model", "model", "TEXT", 1, kNotForReport),
    Field<TextOrNull, &R::versionBefore>("version_before", "version_before", "TEXT", 1, kNotForReport),
    Field<TextOrNull, &R::versionAfter>("version_after", "version_after", "TEXT", 1, kReport),
    Field<Text, &R::image, &I::name>("image.name", "image_name", "TEXT", 1, kReport),
    Field<Format, &R::image, &I::format>("image.format", "image_format", "TEXT", 1, kNotForReport),
    Field<Bytes, &R::image, &I::placed>("image.bytes", "image_bytes", "BIGINT", 1, kReport),
    Field<Crc, &R::image, &I::crc>("image.crc", "image_crc", "TEXT", 1, kReport),
    Field<Text, &R::image, &I::sha256>("image.sha256", "image_sha256", "TEXT", 1, kReport),
    Field<Text, &R::target>("target", "target", "TEXT", 1, kNotForReport),
    Field<Text, &R::mode>("mode", "mode", "TEXT", 1, kNotForReport),
    Field<Integer, &R::readerBps>("reader_bps", "reader_bps", "INTEGER", 1, kReport),
    Field<Integer, &R::bootBps>("boot_bps", "boot_bps", "INTEGER", 1, kReport),
    Field<Flag, &R::init>("init", "init", "BOOLEAN", 1, kReport),
    Field<Text, &R::result>("result", "result", "TEXT NOT NULL", 1, kReport),
    Field<StageNumber>("failure_stage.number", "failure_stage", "INTEGER", 1, kReport),
    Field<TextOrNull, &R::message>("message", "message", "TEXT", 1, kReport),
    Field<Integer, &R::attempt>("attempt", "attempt", "INTEGER", 1, kReport),
    Field<Seconds, &R::seconds>("seconds", "seconds", "DOUBLE PRECISION", 1, kReport),
    Field<TextOrNull, &R::runId>("run_id", "run_id", "TEXT", 2, kReport),
    Field<TextOrNull, &R::station>("station", "station", "TEXT", 2, kReport),
    Field<TextOrNull, &R::slot>("slot", "slot", "TEXT", 2, kReport),
    Field<TextOrNull, &R::unitId>("unit_id", "unit_id", "TEXT", 2, kReport),
    Field<CrcOrNull, &R::crcModule>("crc_module", "crc_module", "TEXT", 2, kReport),
    Field<Flag, &R::finalAttempt>("final", "final_attempt", "BOOLEAN", 2, kReport),
    Field<TextOrNull, &R::expectVersion>("expect_version", "expect_version", "TEXT", 2, kNotForReport),
    Field<Flag, &R::force>("force", "force", "BOOLEAN", 2, kReport),
    Field<Integer, &R::retries>("retries", "retries", "INTEGER", 2, kReport),
    Field<Flag, &R::powerCycled>("power_cycled", "power_cycled", "BOOLEAN", 2, kReport),
    Field<StageName>("failure_stage.name", "failure_stage_name", "TEXT", 3, kReport),
    Field<Written<&R::writtenRange>>("image.written.range", "written_range", "TEXT", 3, kReport),
    Field<Written<&R::writtenSha256>>("image.written.sha256", "written_sha256", "TEXT", 3, kReport),
};

}  // namespace

std::span<const RecordField> RecordFieldTable() { return kFields; }

}  // namespace qm9::records
