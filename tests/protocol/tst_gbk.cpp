/*
 * Tests decode_c_string, which turns a fixed byte field into text as GBK, stops at the first NUL,
 * and puts U+FFFD in place of anything it cannot map. Table rows pin single cases, including
 * trails that are invalid and lead bytes that are cut off. One test walks every two-byte pair and
 * counts the replacements. Another compares each pair outside the user-defined areas with glibc's
 * iconv when that is available. The helpers is_trail and is_user_defined supply the pair ranges
 * that both exhaustive tests share.
 */
#include "protocol/gbk.h"

#include <QTest>

#if defined(__GLIBC__) && __has_include(<iconv.h>)
#include <iconv.h>
#define ORVALIS_HAVE_ICONV 1
#endif

using namespace orvalis;

namespace {

// U+FFFD, the replacement character expected for every byte or pair that does not decode.
constexpr char16_t R = 0xFFFD;

// Three areas: leads AA–AF and F8–FE with valid trails A1–FE (13 × 94 = 1222 pairs), and leads
// A1–A7 with trails 40–A0 other than 7F (7 × 96 = 672 pairs), 1894 pairs in all.
bool is_user_defined(int lead, int trail)
{
    return (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) || (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1)
           || (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0);
}

// 190 values: the 191 bytes 0x40–0xFE minus 0x7F.
bool is_trail(int b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

} // namespace

class TestGbk : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void everyPairGivesOneCharacter();
    void agreesWithStrictConverter();
};

void TestGbk::decode_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("text");

    QTest::newRow("16 zero bytes") << QByteArray(16, '\0') << QString();
    QTest::newRow("empty field") << QByteArray() << QString();
    QTest::newRow("16 bytes, no NUL") << QByteArray("ABCDEFGHIJKLMNOP") << "ABCDEFGHIJKLMNOP";
    // Bytes after the NUL never reach the output, even ones that would not decode.
    QTest::newRow("cut at first NUL, rest ignored")
        << QByteArray::fromHex("414243444546 00 4748FF8180B0A1 0102") << "ABCDEF";
    QTest::newRow("Chinese") << QByteArray::fromHex("B2E2CAD4 00") << QString::fromUtf16(u"测试");
    QTest::newRow("Chinese and digit") << QByteArray::fromHex("D7E931") << QString::fromUtf16(u"组1");
    QTest::newRow("eight characters fill the field")
        << QByteArray::fromHex("B0A1B0A1B0A1B0A1B0A1B0A1B0A1D7E9") << QString::fromUtf16(u"啊啊啊啊啊啊啊组");
    QTest::newRow("first and last of the standard area")
        << QByteArray::fromHex("8140 FE4F") << QString::fromUtf16(u"\u4E02\uFA29");
    QTest::newRow("symbols") << QByteArray::fromHex("A1A1 A2A1 A8A1 A9A4") << QString::fromUtf16(u"\u3000ⅰā─");
    // 0x80 is a valid trail byte, though on its own it is rejected.
    QTest::newRow("0x80 as trail byte") << QByteArray::fromHex("B080") << QString::fromUtf16(u"皜");
    QTest::newRow("GBK/4 below a user-defined area")
        << QByteArray::fromHex("AA40 AAA0") << QString::fromUtf16(u"狜獱");

    // Single bytes that are never part of GBK.
    QTest::newRow("lone 0x80") << QByteArray::fromHex("80") << QString(QChar(R));
    // A bad single byte costs one replacement and does not swallow the letter after it.
    QTest::newRow("0x80 between letters") << QByteArray::fromHex("418042") << QString::fromUtf16(u"A\uFFFDB");
    QTest::newRow("lone 0xFF") << QByteArray::fromHex("FF") << QString(QChar(R));
    QTest::newRow("0xFF then a character") << QByteArray::fromHex("FFB0A1") << QString::fromUtf16(u"\uFFFD啊");

    // User-defined areas: one replacement for the whole pair, even with an ASCII trail.
    QTest::newRow("user-defined AAA1") << QByteArray::fromHex("AAA1 41") << QString::fromUtf16(u"\uFFFDA");
    QTest::newRow("user-defined AFFE") << QByteArray::fromHex("AFFE") << QString(QChar(R));
    QTest::newRow("user-defined F8A1") << QByteArray::fromHex("F8A1") << QString(QChar(R));
    QTest::newRow("user-defined FEFE") << QByteArray::fromHex("FEFE") << QString(QChar(R));
    // A1 lies in the A1–A7 area and 0x40 is at or below A0, so the ASCII-range trail is consumed
    // together with its lead.
    QTest::newRow("user-defined A140, ASCII trail") << QByteArray::fromHex("A140 42") << QString::fromUtf16(u"\uFFFDB");
    QTest::newRow("user-defined A7A0") << QByteArray::fromHex("A7A0") << QString(QChar(R));
    // A8A1, B0A1 and F7FE lie just outside the user-defined areas and decode normally.
    QTest::newRow("next to user-defined: A8A1, B0A1, F7FE")
        << QByteArray::fromHex("A8A1B0A1F7FE") << QString::fromUtf16(u"ā啊齄");
    // Well formed but assigned nothing.
    QTest::newRow("unassigned A2AB") << QByteArray::fromHex("A2AB 41") << QString::fromUtf16(u"\uFFFDA");
    QTest::newRow("unassigned FE50") << QByteArray::fromHex("FE50") << QString(QChar(R));

    // An invalid trail spends only the lead byte; the trail is read again on its own.
    QTest::newRow("ASCII digit as trail") << QByteArray::fromHex("8130 31") << QString::fromUtf16(u"\uFFFD01");
    // 0x20 is below 0x40, so B0 alone becomes U+FFFD and the space is kept.
    QTest::newRow("space as trail") << QByteArray::fromHex("B02041") << QString::fromUtf16(u"\uFFFD A");
    QTest::newRow("DEL as trail") << QByteArray::fromHex("B07F") << QString::fromUtf16(u"\uFFFD\u007F");
    // B0 is rejected because FF is no trail; FF is then read on its own and gives a second
    // replacement.
    QTest::newRow("0xFF as trail") << QByteArray::fromHex("B0FF41") << QString::fromUtf16(u"\uFFFD\uFFFDA");
    QTest::newRow("control byte as trail") << QByteArray::fromHex("B001") << QString::fromUtf16(u"\uFFFD\u0001");

    // Lead bytes cut off by the end of the field or by its NUL.
    QTest::newRow("lead byte last of 16") << QByteArray("ABCDEFGHIJKLMNO") + char(0xB0)
                                          << QString::fromUtf16(u"ABCDEFGHIJKLMNO\uFFFD");
    // The NUL ends the field before the trail, so the lead counts as cut off and A1 is never read.
    QTest::newRow("lead byte before NUL, trail after it") << QByteArray::fromHex("41B000A1")
                                                          << QString::fromUtf16(u"A\uFFFD");
    // B0B0 pairs first, as 鞍, which leaves A1 as a lead with nothing after it.
    QTest::newRow("pairs are read from the left") << QByteArray::fromHex("B0B0A1") << QString::fromUtf16(u"鞍\uFFFD");
    QTest::newRow("lead byte alone") << QByteArray::fromHex("D7") << QString(QChar(R));
}

void TestGbk::decode()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    const QString got = decode_c_string(raw);
    QCOMPARE(got, text);
}

// Every lead/trail combination decodes to exactly one character: a user-defined
// or unassigned pair never leaks through as a private-use character.
void TestGbk::everyPairGivesOneCharacter()
{
    int replaced = 0;
    // Leads 0x81–0xFE with each of the 190 valid trails: 126 × 190 = 23940 pairs.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (!is_trail(trail))
                continue;
            const char pair[2] = {char(lead), char(trail)};
            const QByteArray raw(pair, 2);
            const QString s = decode_c_string(raw);
            if (s.size() != 1)
                QFAIL(qPrintable(QString("%1 gave %2 characters").arg(QString(raw.toHex())).arg(s.size())));
            const char16_t c = s[0].unicode();
            // A decoded pair must fall outside the private-use block, must not be half of a
            // surrogate pair, and must not decode to ASCII.
            if ((c >= 0xE000 && c <= 0xF8FF) || s[0].isSurrogate() || c < 0x80)
                QFAIL(qPrintable(QString("%1 gave U+%2").arg(QString(raw.toHex())).arg(int(c), 4, 16)));
            // This is stricter than the private-use check above: a user-defined pair must become
            // U+FFFD itself.
            if (is_user_defined(lead, trail) && c != R)
                QFAIL(qPrintable(QString("user-defined %1 was decoded").arg(QString(raw.toHex()))));
            replaced += c == R;
        }
    }
    // 1894 user-defined pairs plus the 255 well-formed pairs that GBK leaves unassigned.
    QCOMPARE(replaced, 1894 + 255);
}

// glibc's converter is strict (it refuses what GBK does not assign), so every
// pair it accepts outside the user-defined areas must decode to the same character.
void TestGbk::agreesWithStrictConverter()
{
#ifndef ORVALIS_HAVE_ICONV
    QSKIP("no glibc converter to compare with");
#else
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    QVERIFY(cd != iconv_t(-1));
    int compared = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (!is_trail(trail) || is_user_defined(lead, trail))
                continue;
            char in[2] = {char(lead), char(trail)};
            char16_t out[4] = {};
            char* ip = in;
            char* op = reinterpret_cast<char*>(out);
            size_t il = 2, ol = sizeof out;
            // Resets the converter's state so that a failure on one pair cannot carry over to the
            // next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Success means iconv returned without error and wrote exactly 2 bytes, one UTF-16
            // unit; anything else counts as refused and is expected to decode as U+FFFD.
            const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && ol == sizeof out - 2;
            const QString expected = ok ? QString(QChar(out[0])) : QString(QChar(R));
            const QString got = decode_c_string(QByteArray(in, 2));
            if (got != expected)
                QFAIL(qPrintable(QString("%1%2: %3 instead of %4")
                                     .arg(lead, 2, 16).arg(trail, 2, 16).arg(got).arg(expected)));
            ++compared;
        }
    }
    iconv_close(cd);
    // The 23940 pairs minus the 1894 user-defined ones that were skipped leave 22046.
    QCOMPARE(compared, 23940 - 1894);
#endif
}

QTEST_APPLESS_MAIN(TestGbk)
#include "tst_gbk.moc"
