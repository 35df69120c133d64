/*
 * Checks FormatFloat against format strings of the kind used in group summaries; each amount is
 * parsed with Currency::Parse first, so the inputs are exact decimals. The rows cover sections
 * split by semicolons, thousands grouped with spaces, required and optional digits, quoted
 * literals, rounding and the handling of signs.
 */
#include "GuiTestMain.h"
#include "ui/FormatFloat.h"

#include <QTest>

namespace harvolen::test {

// The number formats of the group summaries.
class FormatFloatTest : public QObject {
    Q_OBJECT

private slots:
    // A format's sections are positive;negative;zero. A comma before the digits turns on grouping,
    // so 1234567 prints as 1 234 567.
    void formats_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("count") << "Итого=,0 шт."
                               << "3"
                               << "Итого=3 шт.";
        QTest::newRow("count grouped") << "Итого=,0 шт."
                                       << "1234567"
                                       << "Итого=1 234 567 шт.";
        QTest::newRow("count zero") << "Итого=,0 шт."
                                    << "0"
                                    << "Итого=0 шт.";
        // With the first section empty, positive amounts and zero are printed through the second
        // section.
        QTest::newRow("empty positive section") << ";Расход сегодня=,0.00 р."
                                                << "12.5"
                                                << "Расход сегодня=12.50 р.";
        QTest::newRow("empty positive, zero") << ";Расход вчера=,0.00 р."
                                              << "0"
                                              << "Расход вчера=0.00 р.";
        // A negative amount printed by an explicit negative section loses its minus sign, so
        // -3.456 becomes 3.46; with only one section, -1234.5 keeps its sign.
        QTest::newRow("explicit negative section has no sign") << ";Расход сегодня=,0.00 р."
                                                               << "-3.456"
                                                               << "Расход сегодня=3.46 р.";
        QTest::newRow("one section, negative") << "Доход сегодня=,0.00 р."
                                               << "-1234.5"
                                               << "Доход сегодня=-1 234.50 р.";
        // 1234.005 sits exactly halfway and rounds up to 1 234.01.
        QTest::newRow("rounds half away from zero") << "Доход вчера=,0.00 р."
                                                    << "1234.005"
                                                    << "Доход вчера=1 234.01 р.";
        // With three sections, zero prints the third section's text and -2 uses the second
        // section's parentheses.
        QTest::newRow("zero section") << "0.00;(0.00);ноль"
                                      << "0"
                                      << "ноль";
        QTest::newRow("negative section") << "0.00;(0.00);ноль"
                                          << "-2"
                                          << "(2.00)";
        // A # digit is dropped when it would be zero, so 0.5 prints without its leading zero and 7
        // without decimals.
        QTest::newRow("optional digits") << "#.##"
                                         << "0.5"
                                         << ".5";
        QTest::newRow("optional decimals dropped") << "0.##"
                                                   << "7"
                                                   << "7";
        // Text in single quotes is copied as is, so its 0 is not a digit placeholder.
        QTest::newRow("quoted literal") << "'0=' 0"
                                        << "7"
                                        << "0= 7";
        // A format with no digit placeholders prints as it stands, whatever the amount.
        QTest::newRow("no digits") << "пусто"
                                   << "5"
                                   << "пусто";
        // -0.001 rounds to zero and prints with no sign.
        QTest::newRow("tiny negative rounds to zero") << "0.00"
                                                      << "-0.001"
                                                      << "0.00";
    }

    void formats() {
        QFETCH(QString, format);
        QFETCH(QString, amount);
        QFETCH(QString, expected);
        // An amount that fails to parse fails the row here.
        const auto value = Currency::Parse(amount.toStdString());
        QVERIFY(value);
        QCOMPARE(QString::fromStdString(FormatFloat(format.toStdString(), *value)), expected);
    }
};

HARVOLEN_GUI_TEST(FormatFloatTest)

}  // namespace harvolen::test

#include "FormatFloatTest.moc"
