// The reference page of the records (docs/records.md) against the records
// the program writes: every field in its table once and none that is not
// written, every column of the database's table once, the image formats as
// they are spelt, and an example line that reads back as a record.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include "records/Record.h"
#include "records/RecordFieldTable.h"

using namespace qm9;
using namespace qm9::records;

namespace {

QString RecordsPage() {
    QFile page(QStringLiteral(QM9_SOURCE_DIR "/docs/records.md"));
    return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
}

// The part of the page under `heading`, up to the next heading of its level.
QString Section(const QString& page, const QString& heading) {
    const qsizetype start = page.indexOf(QStringLiteral("\n## ") + heading + QLatin1Char('\n'));
    if (start < 0) return QString();
    const qsizetype end = page.indexOf(QStringLiteral("\n## "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}

// The names in the first column of the section's table, as often as they
// stand there.
QStringList TableFields(const QString& section) {
    QStringList fields;
    static const QRegularExpression name(QStringLiteral("`([a-z_0-9]+)`"));
    for (const QString& line : section.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("| `"))) continue;
        const QString first = line.section(QLatin1Char('|'), 1, 1);
        for (auto m = name.globalMatch(first); m.hasNext();) fields << m.next().captured(1);
    }
    return fields;
}

TEST(RecordsPage, ListsEveryFieldOfARecordOnce) {
    const QString page = RecordsPage();
    ASSERT_FALSE(page.isEmpty());
    UnitRecord record;
    record.image.sha256 = QStringLiteral("00");
    record.writtenRange = QStringLiteral("FFFC0000-FFFFBFFF");
    record.writtenSha256 = QStringLiteral("00");
    QStringList written = RecordObject(record).keys();
    QStringList listed = TableFields(Section(page, QStringLiteral("Fields")));
    for (const QString& field : written) EXPECT_EQ(listed.count(field), 1) << field.toStdString();
    for (const QString& field : listed) EXPECT_TRUE(written.contains(field)) << field.toStdString() << " is not written";
}

TEST(RecordsPage, ListsEveryColumnOfTheDatabaseOnce) {
    QStringList columns;
    for (const RecordField& field : RecordFieldTable()) columns << QLatin1String(field.column);
    const QStringList listed = TableFields(Section(RecordsPage(), QStringLiteral("The tables")));
    ASSERT_FALSE(listed.isEmpty());
    for (const QString& column : columns) EXPECT_EQ(listed.count(column), 1) << column.toStdString();
    for (const QString& name : listed) EXPECT_TRUE(columns.contains(name)) << name.toStdString() << " is no column";
}

TEST(RecordsPage, NamesTheImageFormatsAsRecordsSpellThem) {
    const QString fields = Section(RecordsPage(), QStringLiteral("Fields"));
    const QString imageRow =
        fields.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^\\| `image` \\|"))).value(0);
    ASSERT_FALSE(imageRow.isEmpty());
    for (ImageFormat format : {ImageFormat::IntelHex, ImageFormat::SRecord, ImageFormat::Raw})
        EXPECT_TRUE(imageRow.contains(QLatin1Char('`') + ImageFormatName(format) + QLatin1Char('`')))
            << ImageFormatName(format).toStdString();
}

TEST(RecordsPage, ItsExampleLineIsARecordWithEveryField) {
    const QString page = RecordsPage();
    const qsizetype start = page.indexOf(QStringLiteral("```json\n"));
    ASSERT_GE(start, 0);
    const QString line = page.mid(start + 8).section(QLatin1Char('\n'), 0, 0);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &parseError);
    ASSERT_TRUE(document.isObject()) << parseError.errorString().toStdString();
    QString error;
    const auto record = RecordFromObject(document.object(), error);
    ASSERT_TRUE(record) << error.toStdString();
    EXPECT_EQ(RecordObject(*record), document.object());
}

}  // namespace
