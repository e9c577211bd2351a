// The program's language: which one a desktop gets, --lang, and the
// translation at work on the command line's help.

#include "data/language.h"
#include "mainwindow/commandline.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void desktop_data();
    void desktop();
    void codes();
    void englishHelpHasNoCzech();
    void languageOnTheCommandLine_data();
    void languageOnTheCommandLine();
    void cleanup();
};

void TestLanguage::desktop_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<bool>("czech");
    // Only the first listed language decides: Czech, Slovak, the C and POSIX locales and an empty
    // list all expect Czech, while a Czech entry after English or German expects English.
    QTest::newRow("Czech") << QStringList{"cs-CZ", "en-US"} << true;
    QTest::newRow("Czech, short") << QStringList{"cs"} << true;
    QTest::newRow("Slovak") << QStringList{"sk-SK"} << true;
    QTest::newRow("C locale") << QStringList{"C"} << true;
    QTest::newRow("POSIX") << QStringList{"POSIX"} << true;
    QTest::newRow("none") << QStringList{} << true;
    QTest::newRow("English") << QStringList{"en-US"} << false;
    QTest::newRow("German, Czech second") << QStringList{"de-DE", "cs-CZ"} << false;
    QTest::newRow("Czech second after English") << QStringList{"en-GB", "cs"} << false;
}

void TestLanguage::desktop()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(bool, czech);
    // The boolean column picks which of the two enum values is expected, so each row needs only
    // true or false.
    QCOMPARE(Language::ofDesktop(uiLanguages), czech ? UiLanguage::Czech : UiLanguage::English);
}

void TestLanguage::codes()
{
    QCOMPARE(Language::fromCode("cs"), std::optional<UiLanguage>(UiLanguage::Czech));
    // The blanks and capitals of " EN " still give English, so fromCode trims and ignores case; an
    // unknown code such as "de" gives no value at all.
    QCOMPARE(Language::fromCode(" EN "), std::optional<UiLanguage>(UiLanguage::English));
    QCOMPARE(Language::fromCode("de"), std::nullopt);
    QCOMPARE(Language::codeOf(UiLanguage::English), QStringLiteral("en"));
    // codeOf and fromCode must round-trip, so a code written out can be read back.
    QCOMPARE(Language::fromCode(Language::codeOf(UiLanguage::Czech)), std::optional<UiLanguage>(UiLanguage::Czech));
}

// The help is the same in Czech as it always was, and in English carries no
// letter of Czech (the translation is compiled into the program).
void TestLanguage::englishHelpHasNoCzech()
{
    const QStringList help{"torvelka", "--help"};
    // install reports success as a bool; the Czech help is read first to show that the translation
    // does not change it.
    QVERIFY(Language::install(*QCoreApplication::instance(), UiLanguage::Czech));
    const QString czech = readCommandLine(help).output;
    QVERIFY(czech.contains(QStringLiteral("Vypíše tuto nápovědu a skončí.")));

    QVERIFY(Language::install(*QCoreApplication::instance(), UiLanguage::English));
    QCOMPARE(Language::current(), UiLanguage::English);
    const QString english = readCommandLine(help).output;
    QVERIFY(english.contains(QStringLiteral("Displays this help and exits.")));
    // Any accented Czech letter in the English help fails the check, and the whole help is printed
    // as the failure message.
    static const QRegularExpression czechLetter(QStringLiteral("[áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ]"));
    const QRegularExpressionMatch found = czechLetter.match(english);
    QVERIFY2(!found.hasMatch(), qPrintable(english));
    // Giving both --server and --file is refused, and after installing English that refusal must
    // be worded in English too.
    const QString refused = readCommandLine({"torvelka", "--server", "host=x", "--file"}).error;
    QVERIFY2(refused.contains(QStringLiteral("cannot be given together")), qPrintable(refused));
}

void TestLanguage::languageOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    // Status -1 marks accepted arguments and 1 refused ones; the code column stays empty when no
    // language was chosen.
    QTest::newRow("none") << QStringList{} << -1 << QString();
    QTest::newRow("en") << QStringList{"--lang", "en"} << -1 << "en";
    QTest::newRow("cs, joined") << QStringList{"--lang=cs"} << -1 << "cs";
    QTest::newRow("unknown") << QStringList{"--lang", "de"} << 1 << QString();
    QTest::newRow("missing") << QStringList{"--lang"} << 1 << QString();
}

void TestLanguage::languageOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, code);
    const CommandLineAnswer answer = readCommandLine(QStringList{"torvelka"} + arguments);
    QCOMPARE(answer.status, status);
    // An absent language compares as an empty string, matching the rows that leave the code empty.
    QCOMPARE(answer.language ? Language::codeOf(*answer.language) : QString(), code);
    if (status == 1)
        QVERIFY(!answer.error.isEmpty());
}

void TestLanguage::cleanup()
{
    // Czech is installed again after every test, so a test that switched to English leaves no
    // trace for the next one.
    Language::install(*QCoreApplication::instance(), UiLanguage::Czech);
}

// The guiless main creates the QCoreApplication that install reaches through instance().
QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
