// The yield report of one known set, checked number by number in every form
// it takes (table, JSON, CSV, HTML); days and shifts in local time; what an
// empty report shows; texts that must never reach a terminal or a
// spreadsheet as anything but text.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>

#include "records/Csv.h"
#include "records/Report.h"
#include "records/TextCheck.h"

namespace qm9::records {
namespace {

// Ten attempts on two stations over two days:
//   U1  A/s1  NG at the write (error 53), then OK                  day 1
//   U2  A/s2  OK                                                    day 1
//   U3  A/s1  NG at the verify; OK at B/s1                          day 2
//   U4  B/s1  SKIPPED (already had the version), image B            day 2
//   U5  B/s2  NOT_FOUND (nothing in the socket)                     day 2
//   -   A/s1  run r2: NG at the erase twice (error 51)              day 2
//   -   A/s2  run r3: INTERRUPTED in the write                      day 2
ReportAttempt At(const char* unit, const char* station, const char* slot, const char* time, int attempt,
                 UnitResult outcome, const char* stage, double seconds, bool final, const char* message = "",
                 char image = 'a') {
    ReportAttempt a;
    // A name starting with r stands for a run: no unit ID, so run and slot tell the module. Any
    // other name is a unit ID, which keeps U3 one unit across stations A and B. A new unit ID in
    // the set must not begin with r.
    a.unit = *unit == 'r' ? UnitKey({}, QString::fromUtf8(unit), QString::fromUtf8(slot), {})
                          : UnitKey(QString::fromUtf8(unit), QStringLiteral("run"), QString::fromUtf8(slot), {});
    a.station = QString::fromUtf8(station);
    a.slot = QString::fromUtf8(slot);
    a.start = QDateTime::fromString(QString::fromUtf8(time), Qt::ISODate).toMSecsSinceEpoch();
    a.attempt = attempt;
    a.outcome = outcome;
    a.stage = QString::fromUtf8(stage);
    a.seconds = seconds;
    a.finalAttempt = final;
    a.message = QString::fromUtf8(message);
    a.imageSha256 = QString(64, QLatin1Char(image));
    a.imageName = image == 'a' ? QStringLiteral("A.mot") : QStringLiteral("B.mot");
    return a;
}

// The rows are in order of start, and the period check takes the first and last row as its ends.
// U2 stands between the two attempts of U1, so a unit is joined by its key and not by neighbouring
// rows.
std::vector<ReportAttempt> KnownSet() {
    return {
        At("U1", "A", "s1", "2026-11-30T08:00:00Z", 1, UnitResult::Ng, "write", 10, false,
           "the write was refused at FFFD1200: error 53"),
        At("U2", "A", "s2", "2026-11-30T08:00:30Z", 1, UnitResult::Ok, "", 15, true),
        At("U1", "A", "s1", "2026-11-30T08:01:00Z", 2, UnitResult::Ok, "", 20, true),
        At("U3", "A", "s1", "2026-12-01T09:00:00Z", 1, UnitResult::Ng, "verify", 12, true,
           "the verify found FFF81000 different (CRC 1A2B)"),
        At("U3", "B", "s1", "2026-12-01T10:00:00Z", 1, UnitResult::Ok, "", 18, true),
        At("U4", "B", "s1", "2026-12-01T10:05:00Z", 1, UnitResult::Skipped, "", 1, true, "", 'b'),
        At("U5", "B", "s2", "2026-12-01T10:10:00Z", 1, UnitResult::NotFound, "", 2, true),
        At("r2", "A", "s1", "2026-12-01T11:00:00Z", 1, UnitResult::Ng, "erase", 5, false, "the erase was refused: error 51"),
        At("r2", "A", "s1", "2026-12-01T11:01:00Z", 2, UnitResult::Ng, "erase", 5, true, "the erase was refused: error 51"),
        At("r3", "A", "s2", "2026-12-01T11:30:00Z", 1, UnitResult::Interrupted, "write", 7, true),
    };
}

// Zone and making time are fixed because the reports print both; the machine's own would change
// the expected texts.
ReportOptions Utc() {
    ReportOptions o;
    o.zone = QTimeZone::utc();
    o.made = QDateTime::fromString(QStringLiteral("2026-12-02T08:00:00Z"), Qt::ISODate);
    return o;
}

// The figures a group must have: units ok skipped ng firstPass notFound
// interrupted attempts ngAttempts.
struct Figures {
    // Filled by position, so two swapped numbers still compile.
    int units, ok, skipped, ng, firstPass, notFound, interrupted, attempts, ngAttempts;
};
// The trace puts the group's name on each failure. The not-found and interrupted attempts are not
// compared here; the totals test checks them itself.
void Expect(const TallyCounts& c, const Figures& f, const QString& what) {
    SCOPED_TRACE(what.toStdString());
    EXPECT_EQ(c.units, f.units);
    EXPECT_EQ(c.ok, f.ok);
    EXPECT_EQ(c.skipped, f.skipped);
    EXPECT_EQ(c.ng, f.ng);
    EXPECT_EQ(c.firstPass, f.firstPass);
    EXPECT_EQ(c.notFound, f.notFound);
    EXPECT_EQ(c.interrupted, f.interrupted);
    EXPECT_EQ(c.attempts, f.attempts);
    EXPECT_EQ(c.ngAttempts, f.ngAttempts);
}

// Units are the modules that got a verdict: U1 to U4 end OK (U4 as skipped) and run r2 ends NG,
// which gives 5 units, 4 OK and 1 NG. U5 and run r3 count only as not found and interrupted. U2
// and U4 pass at the first attempt. The 4 NG attempts are one of U1, one of U3 and two of r2.
TEST(YieldReport, TheKnownSetGivesTheKnownNumbers) {
    const Report r = MakeReport(KnownSet(), Utc());
    Expect(r.totals, {5, 4, 1, 1, 2, 1, 1, 10, 4}, "totals");
    EXPECT_EQ(r.totals.notFoundAttempts, 1);
    EXPECT_EQ(r.totals.interruptedAttempts, 1);
    EXPECT_DOUBLE_EQ(*r.totals.firstPassYield(), 0.4);
    EXPECT_DOUBLE_EQ(*r.totals.finalYield(), 0.8);
    // A unit's time is the sum of its attempts, such as 12 + 18 for U3. Sorted they are 1, 10, 15,
    // 30, 30. The 2 s of U5 and the 7 s of r3 stay out; with them the median would be 10.
    EXPECT_EQ(*r.medianSeconds, 15);  // units of 30, 15, 30, 1 and 10 s
    EXPECT_EQ(*r.p95Seconds, 30);
    // NG attempts by stage add up to the NG attempts, and the causes too.
    EXPECT_EQ(r.ngByStage, (std::vector<std::pair<QString, int>>{{"erase", 2}, {"verify", 1}, {"write", 1}}));
    // Messages are reduced so that like faults fall together: one with an error number becomes
    // that number, and in the verify message the address and the CRC become #.
    ASSERT_EQ(r.causes.size(), 3u);
    EXPECT_EQ(r.causes[0].stage + "|" + r.causes[0].cause, "erase|error 51");
    EXPECT_EQ(r.causes[0].count, 2);
    EXPECT_EQ(r.causes[1].stage + "|" + r.causes[1].cause, "verify|the verify found # different (CRC #)");
    EXPECT_EQ(r.causes[2].stage + "|" + r.causes[2].cause, "write|error 53");
    // A unit that moved counts at each station by its last attempt there.
    ASSERT_EQ(r.byStation.size(), 2u);
    // U3 counts at both stations, NG at A and OK at B, so the stations' units add up to 6, not 5.
    // At B its first attempt passed, which makes it a first pass there but not in the totals.
    // Attempts do add up: 7 + 3 = 10.
    Expect(r.byStation[0].counts, {4, 2, 0, 2, 1, 0, 1, 7, 4}, "station A");
    Expect(r.byStation[1].counts, {2, 2, 1, 0, 2, 1, 0, 3, 0}, "station B");
    ASSERT_EQ(r.bySlot.size(), 4u);
    EXPECT_EQ(r.bySlot[0].key, "A / s1");
    Expect(r.bySlot[0].counts, {3, 1, 0, 2, 0, 0, 0, 5, 4}, "A / s1");
    Expect(r.bySlot[1].counts, {1, 1, 0, 0, 1, 0, 1, 2, 0}, "A / s2");
    Expect(r.bySlot[2].counts, {2, 2, 1, 0, 2, 0, 0, 2, 0}, "B / s1");
    // The one attempt here found no module: an attempt but no unit, so the yield has no value
    // rather than 0.
    Expect(r.bySlot[3].counts, {0, 0, 0, 0, 0, 1, 0, 1, 0}, "B / s2");
    EXPECT_FALSE(r.bySlot[3].counts.finalYield().has_value());
    ASSERT_EQ(r.byDay.size(), 2u);
    EXPECT_EQ(r.byDay[0].key, "2026-11-30");
    Expect(r.byDay[0].counts, {2, 2, 0, 0, 1, 0, 0, 3, 1}, "day 1");
    // The units are U3, U4 and r2. Within the day U3 begins with the NG at A and ends OK at B, so
    // it is OK but no first pass; that is U4 alone.
    Expect(r.byDay[1].counts, {3, 2, 1, 1, 1, 1, 1, 7, 3}, "day 2");
    ASSERT_EQ(r.byImage.size(), 2u);
    EXPECT_EQ(r.byImage[1].label, "B.mot");
    Expect(r.byImage[1].counts, {1, 1, 1, 0, 1, 0, 0, 1, 0}, "image B");
    // The period ends at the start of the last attempt; the 7 s it took are not added.
    EXPECT_EQ(r.from.toMSecsSinceEpoch(), KnownSet().front().start);
    EXPECT_EQ(r.to.toMSecsSinceEpoch(), KnownSet().back().start);
}

TEST(YieldReport, EveryFormShowsTheSameNumbers) {
    const Report r = MakeReport(KnownSet(), Utc());

    const QJsonObject json = ReportJson(r);
    for (const auto& [key, value] : std::vector<std::pair<const char*, double>>{
             {"units", 5}, {"ok", 4}, {"skipped", 1}, {"ng", 1}, {"first_pass", 2}, {"not_found", 1},
             {"interrupted", 1}, {"attempts", 10}, {"ng_attempts", 4}, {"not_found_attempts", 1},
             {"interrupted_attempts", 1}, {"first_pass_yield", 0.4}, {"final_yield", 0.8}})
        EXPECT_EQ(json[key].toDouble(), value) << key;
    EXPECT_EQ(json["ng_by_stage"].toObject(), (QJsonObject{{"erase", 2}, {"verify", 1}, {"write", 1}}));
    EXPECT_EQ(json["top_causes"].toArray()[0].toObject(),
              (QJsonObject{{"stage", "erase"}, {"cause", "error 51"}, {"ng_attempts", 2}}));
    EXPECT_EQ(json["seconds_per_unit"].toObject(), (QJsonObject{{"median", 15}, {"p95", 30}}));
    const QJsonObject slot = json["by_slot"].toArray()[0].toObject();
    EXPECT_EQ(slot["slot"].toString(), "A / s1");
    EXPECT_EQ(slot["units"].toInt(), 3);
    EXPECT_EQ(slot["ng"].toInt(), 2);
    // 1 OK of 3 units, rounded to four decimals.
    EXPECT_EQ(slot["final_yield"].toDouble(), 0.3333);
    EXPECT_EQ(slot["first_pass_yield"].toDouble(), 0.0);
    EXPECT_TRUE(json["by_slot"].toArray()[3].toObject()["final_yield"].isNull());
    EXPECT_EQ(json["period"].toObject(),
              (QJsonObject{{"from", "2026-11-30T08:00:00.000+00:00"}, {"to", "2026-12-01T11:30:00.000+00:00"}}));
    EXPECT_EQ(json["made"].toString(), "2026-12-02T08:00:00.000+00:00");
    // Without shift starts in the options the key is left out, not written as an empty list.
    EXPECT_FALSE(json.contains("by_shift"));

    const QString text = ReportText(r);
    // The line break at the end of each text keeps 5 from matching 50, and the spaces hold the
    // column widths.
    for (const char* line : {"units             5\n", "ok                4 (1 skipped: had the version)\n",
                             "first-pass yield  40.0%\n", "final yield       80.0%\n",
                             "not found         1 (no module answered; no unit)\n",
                             "attempts          10 (4 NG, 1 not found, 1 interrupted)\n",
                             "seconds per unit  median 15.000, 95th percentile 30.000\n",
                             "period            2026-11-30 08:00:00 to 2026-12-01 11:30:00 (UTC)\n",
                             "erase          error 51                              2\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    // The columns are those of the CSV header below, from units to interrupted. The line breaks
    // hold the whole row, while the widths stay open.
    EXPECT_TRUE(text.contains(QRegularExpression("\nA / s1 +3 +1 +2 +0\\.0% +33\\.3% +5 +4 +0 +0\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("\nB / s2 +0 +0 +0 +- +- +1 +0 +1 +0\n"))) << text.toStdString();

    // Rows end in CR LF. Splitting at the LF leaves the CR on each row, hence the \r in the
    // expected texts.
    const QList<QByteArray> csv = ReportCsv(r).split('\n');
    EXPECT_EQ(csv[0], "breakdown,key,units,ok,ng,first pass,final,attempts,ng attempts,not found,interrupted,"
                      "image name\r");
    EXPECT_EQ(csv[1], "total,,5,4,1,40.0%,80.0%,10,4,1,1,\r");
    EXPECT_TRUE(csv.contains("slot,A / s1,3,1,2,0.0%,33.3%,5,4,0,0,\r"));
    EXPECT_TRUE(csv.contains("day,2026-12-01,3,2,1,33.3%,66.7%,7,3,1,1,\r"));

    const QString html = ReportHtml(r, QStringLiteral("units.jsonl"));
    EXPECT_TRUE(html.contains("<tr><td>5</td><td>4</td><td>1</td><td>40.0%</td><td>80.0%</td><td>1</td><td>1</td>"
                              "<td>10</td><td>4</td><td>15.000</td><td>30.000</td></tr>"));
    EXPECT_TRUE(html.contains("<tr><td>A / s1</td><td>3</td><td>1</td><td>2</td><td>0.0%</td><td>33.3%</td>"
                              "<td>5</td><td>4</td><td>0</td><td>0</td></tr>"));
    EXPECT_TRUE(html.contains("Period: 2026-11-30 08:00:00 to 2026-12-01 11:30:00 (UTC). Made 2026-12-02 08:00:00 UTC."));
}

// The page lists each unit with every attempt it had.
TEST(YieldReport, ThePageListsTheUnitsWithTheirAttempts) {
    ReportOptions options = Utc();
    options.units = true;
    const Report r = MakeReport(KnownSet(), options);
    // Seven entries for five counted units: U5 and slot s2 of run r3 got no verdict but are listed
    // too.
    ASSERT_EQ(r.units.size(), 7u);
    EXPECT_EQ(r.units[0].name, "U1");
    EXPECT_EQ(r.units[0].attempts.size(), 2u);
    EXPECT_EQ(r.units[0].state, UnitResult::Ok);
    EXPECT_FALSE(r.units[0].firstPass);
    const QString html = ReportHtml(r, QString());
    // Name and state stand in the row of the first attempt; the row of attempt 2 begins with two
    // empty cells.
    EXPECT_TRUE(html.contains("<tr><td>U1</td><td>OK</td><td>1</td><td>2026-11-30 08:00:00.000</td><td>A / s1</td>"
                              "<td>NG</td><td>write</td><td>the write was refused at FFFD1200: error 53</td>"
                              "<td>10.000</td></tr><tr><td></td><td></td><td>2</td>"));
    EXPECT_TRUE(html.contains("<td>slot s2 of run r3</td><td>INTERRUPTED</td>"));
}

// A plant in Tokyo with three shifts: the night shift runs past midnight
// and is one shift of one day, never two UTC days.
TEST(YieldReport, DaysAndShiftsAreLocal) {
    // In Tokyo (UTC+9) the five starts are 21:30 and 22:30 on 1 December, then 01:00, 05:59:59.999
    // and 06:00 on 2 December. The last two lie on either side of a shift change, one millisecond
    // apart.
    std::vector<ReportAttempt> set;
    int n = 0;
    for (const char* time : {"2026-12-01T12:30:00Z", "2026-12-01T13:30:00Z", "2026-12-01T16:00:00Z",
                             "2026-12-01T20:59:59.999Z", "2026-12-01T21:00:00Z"}) {
        ++n;
        const QByteArray unit = "U" + QByteArray::number(n);
        set.push_back(At(unit.constData(), "A", "s1", time, 1, n == 3 ? UnitResult::Ng : UnitResult::Ok,
                         n == 3 ? "write" : "", 20, true));
    }
    ReportOptions options = Utc();
    options.zone = QTimeZone("Asia/Tokyo");
    // The zone comes from the system's time zone data; where Asia/Tokyo is missing, the test stops
    // here.
    ASSERT_TRUE(options.zone.isValid());
    // Joins the groups into one text, so a single comparison checks keys, order, unit counts and
    // that no further group exists.
    auto keys = [](const std::vector<ReportGroup>& groups) {
        QStringList out;
        for (const ReportGroup& g : groups) out << QStringLiteral("%1=%2").arg(g.key).arg(g.counts.units);
        return out.join(' ');
    };
    EXPECT_EQ(keys(MakeReport(set, Utc()).byDay), "2026-12-01=5");
    EXPECT_EQ(keys(MakeReport(set, options).byDay), "2026-12-01=2 2026-12-02=3");
    QString error;
    // The starts need not be in order of time: 22:00 comes first here, and the groups still come
    // out by time.
    options.shifts = *ParseShifts(QStringLiteral("22:00,06:00,14:00"), error);
    const Report shifts = MakeReport(set, options);
    // With shifts, a day holds its night shift whole. 01:00 and 05:59:59.999 belong to the 22:00
    // shift of the 1st, so that day has 1 + 3 units and the 2nd has 1. Without shifts, midnight
    // split them 2 and 3.
    EXPECT_EQ(keys(shifts.byDay), "2026-12-01=4 2026-12-02=1");
    EXPECT_EQ(keys(shifts.byShift), "2026-12-01 14:00=1 2026-12-01 22:00=3 2026-12-02 06:00=1");
    // The NG is the third attempt, at 01:00 local time, and belongs to the shift that began the
    // evening before.
    EXPECT_EQ(shifts.byShift[1].counts.ng, 1);
    EXPECT_EQ(ReportJson(shifts)["by_shift"].toArray().size(), 3);
    EXPECT_EQ(ReportJson(shifts)["time_zone"].toString(), "Asia/Tokyo");
    EXPECT_TRUE(ReportText(shifts).contains("shift (Asia/Tokyo)"));

    // An empty list, a one-digit hour, an hour past 23, a start given twice and a word. One bad
    // entry refuses the whole list, as 25:00 after a good 06:00 shows.
    for (const char* bad : {"", "6:00", "06:00,25:00", "06:00,06:00", "day"}) {
        EXPECT_FALSE(ParseShifts(QString::fromUtf8(bad), error).has_value()) << bad;
        EXPECT_TRUE(error.startsWith("bad --shifts")) << error.toStdString();
    }
}

// Without units there is nothing to divide by, and 0.0% would read as if all units had failed.
// Text and CSV show a dash, JSON a null; the counts stay 0.
TEST(YieldReport, AnEmptyReportShowsNoYield) {
    const Report r = MakeReport({}, Utc());
    const QString text = ReportText(r);
    EXPECT_TRUE(text.contains("first-pass yield  -\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("final yield       -\n"));
    EXPECT_TRUE(text.contains("median -, 95th percentile -"));
    EXPECT_FALSE(text.contains("0.0%"));
    const QJsonObject json = ReportJson(r);
    // The object is const, so a missing key would read as undefined, not null: the key must be
    // there.
    EXPECT_TRUE(json["final_yield"].isNull());
    EXPECT_TRUE(json["seconds_per_unit"].toObject()["median"].isNull());
    EXPECT_FALSE(ReportHtml(r, QString()).contains("0.0%"));
    EXPECT_EQ(ReportCsv(r).split('\n')[1], "total,,0,0,0,-,-,0,0,0,0,\r");
}

// Station names reach the terminal as text: an escape sequence neither
// colours the terminal nor breaks the table; the page shows long labels
// whole.
TEST(YieldReport, TextsStayText) {
    std::vector<ReportAttempt> set = KnownSet();
    // An escape sequence, a line break and U+202E, which turns the direction of the text after it.
    // The report must show each as written-out characters.
    set[0].station = QStringLiteral("A\x1b[31mred\r\nB\u202Eevil");
    const QString text = ReportText(MakeReport(set, Utc()));
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_FALSE(text.contains(QChar(0x202E)));
    EXPECT_FALSE(text.contains('\r'));
    EXPECT_TRUE(text.contains("A\\x1b[31mred\\r\\nB\\u202eevil")) << text.toStdString();

    set[0].slot = QString(60, QLatin1Char('x')) + QStringLiteral("-end");
    const QString html = ReportHtml(MakeReport(set, Utc()), QString());
    // The label column of the slot chart is as wide as its longest label.
    const QString shown = QStringLiteral("A\\x1b[31mred\\r\\nB\\u202eevil / ") + set[0].slot;
    const QRegularExpressionMatch label =
        QRegularExpression("<text x=\"(\\d+)\" y=\"\\d+\" text-anchor=\"end\">" + QRegularExpression::escape(shown))
            .match(html);
    ASSERT_TRUE(label.hasMatch()) << html.toStdString();
    // With text-anchor "end", x is the right edge and the text runs left from it. At 8 units a
    // character, 94 characters need an x of at least 752, or the label could start left of 0.
    EXPECT_GE(label.captured(1).toInt(), 8 * shown.size());
    EXPECT_FALSE(html.contains(QChar(0x1b)));
}

TEST(Csv, FieldsAreQuotedAndNeverFormulas) {
    // A spreadsheet may run a field that starts with =, +, - or @ as a formula, so such a field
    // gets a leading apostrophe and is quoted. The number -3 stays as it is, but +1 does not.
    // Quotes inside a quoted field are doubled.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "\"'+1\""},
        {"-cmd", "\"'-cmd\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"-3", "-3"},
        {"12.5", "12.5"},
        {"ユニット", "ユニット"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(QString::fromUtf8(c.in)), QByteArray(c.out)) << c.in;
    // Quoting is done field by field, so the comma in b,c does not split the row.
    EXPECT_EQ(CsvRow({"a", "b,c"}), "a,\"b,c\"\r\n");
}

TEST(UnitIdText, OnlyPrintableUtf8OfAtMost64Characters) {
    // The limit is inclusive: 64 characters pass, 65 do not. U+1F600 takes two UTF-16 units and
    // must still pass as printable. fromUtf8 turns the bad byte FF into U+FFFD, which is all the
    // check gets to see of it; that literal is split because \xffB would be read as one escape.
    // Positions in messages count from 1.
    const struct {
        QString text;
        const char* problem;  // part of it; "" for none
    } cases[] = {
        {QStringLiteral("A-000123"), ""},
        {QStringLiteral("ユニット 7"), ""},
        {QString(64, QLatin1Char('x')), ""},
        {QStringLiteral("\U0001F600ok"), ""},
        {QString(65, QLatin1Char('x')), "65 characters, more than 64"},
        {QString(10000, QLatin1Char('x')), "10000 characters"},
        {QStringLiteral("A\nB"), "a control character (U+000A) at character 2"},
        {QStringLiteral("A\rB"), "U+000D"},
        {QStringLiteral("\x1b[31mX"), "U+001B"},
        {QStringLiteral("ab\u202Ec"), "U+202E"},
        {QString::fromUtf8("A\xff" "B"), "not UTF-8"},
        {QStringLiteral(""), "empty"},
    };
    for (const auto& c : cases) {
        const QString problem = NameProblem(c.text);
        if (*c.problem == '\0')
            EXPECT_TRUE(problem.isEmpty()) << c.text.toStdString() << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << problem.toStdString();
    }
}

}  // namespace
}  // namespace qm9::records
