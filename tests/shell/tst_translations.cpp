/*
 * Checks the Russian translation of the program. initTestCase installs the built .qm through the
 * same installTranslators lookup as start-up. The tests then fetch texts through the translated
 * classes, through QCoreApplication::translate for chosen context and source pairs, and from the
 * .ts source file. readTs parses the .ts with QXmlStreamReader into Message records, and
 * tsComplete checks that each record has a translation that keeps the source's placeholders, file
 * patterns and accelerator. The translators are children of the test object and are removed again
 * in cleanupTestCase.
 */
#include "deviceui/ui/qcalibrationfile.h"
#include "qpropertyservicemodel.h"
#include "shell/qconfigloader.h"
#include "shell/ui/startup.h"

#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString TranslationsDir = QStringLiteral(ORTELIA_BINARY_DIR "/bin/translations");
const QString TsFile
    = QStringLiteral(ORTELIA_SOURCE_DIR "/app/resources/translations/Ortelia-500_ru.ts");

// One message of the .ts file; numerus comes from the message element and unfinished from its
// translation element.
struct Message
{
    QString context;
    QString source;
    QString translation;
    bool unfinished = false;
    bool numerus = false;
};

// Every message of the .ts that lrelease would ship (obsolete and vanished
// entries are skipped). Numerus forms are joined with "|".
QList<Message> readTs(const QString &fileName, QString *error)
{
    QList<Message> messages;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    // Set by the translation element and read at the message end; each new message clears it.
    bool skip = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            // A name element gives the context of every message after it until the next name.
            if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                // A new message starts empty, keeping only the current context and whether it has
                // plural forms.
                message = Message {context, {}, {}, false,
                    xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes")};
                skip = false;
            } else if (name == QLatin1String("source")) {
                message.source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                const QStringRef type = xml.attributes().value(QLatin1String("type"));
                skip = type == QLatin1String("obsolete") || type == QLatin1String("vanished");
                message.unfinished = type == QLatin1String("unfinished");
                // A numerus translation holds numerusform children, and readElementText would fail
                // on them, so its text is gathered form by form below.
                if (!message.numerus)
                    message.translation = xml.readElementText();
            } else if (name == QLatin1String("numerusform")) {
                // An empty form is written as <empty> so tsComplete can report it; forms A, empty
                // and B give A|<empty>|B.
                if (!message.translation.isEmpty())
                    message.translation += QLatin1Char('|');
                const QString form = xml.readElementText();
                message.translation += form.isEmpty() ? QStringLiteral("<empty>") : form;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message") && !skip) {
            messages << message;
        }
    }
    // A parse error keeps the messages read so far and reports the line and reason; the caller
    // treats any error text as a failure.
    if (xml.hasError())
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return messages;
}

QStringList placeholders(const QString &text)
{
    // Matches %1, %12 or %n; sorting and dropping duplicates turns the result into a set, so order
    // and repeats do not matter. Example: a %2 %1 %1 gives %1 and %2.
    static const QRegularExpression pattern(QStringLiteral("%(\\d+|n)"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    found.sort();
    found.removeDuplicates();
    return found;
}

// The file-dialog patterns of a filter text, "(*.ini *.conf)".
QString filterPatterns(const QString &text)
{
    // Takes the parenthesised part only when it starts with '*' and ends the text: All files
    // (*.ini *.conf *.json) gives *.ini *.conf *.json, and a text without such a tail gives an
    // empty string.
    static const QRegularExpression pattern(QStringLiteral("\\((\\*[^)]*)\\)\\s*$"));
    return pattern.match(text).captured(1);
}

bool hasAccelerator(const QString &text)
{
    // A doubled '&' is a literal ampersand, so it is removed before looking for a single one: A &&
    // B has no accelerator, &File has one.
    return QString(text).remove(QLatin1String("&&")).contains(QLatin1Char('&'));
}

} // namespace

class tst_Translations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void installedTexts();
    void keyTexts_data();
    void keyTexts();
    void tsComplete();

private:
    // Paths of the .qm files installTranslators loaded; exactly one is expected.
    QStringList m_loaded;
};

void tst_Translations::initTestCase()
{
    // The same lookup as the program's start-up: prefix "_" language_REGION.
    m_loaded = installTranslators({TranslationsDir}, {QStringLiteral("Ortelia-500")},
        QLocale(QLocale::Russian, QLocale::Russia), this);
    // Either a language_REGION or a language-only file name is accepted.
    QVERIFY2(m_loaded.size() == 1,
        qPrintable(QStringLiteral("no Russian translation in ") + TranslationsDir));
    QVERIFY(m_loaded.first().endsWith(QLatin1String("Ortelia-500_ru_RU.qm"))
        || m_loaded.first().endsWith(QLatin1String("Ortelia-500_ru.qm")));
}

void tst_Translations::cleanupTestCase()
{
    // The translators were given this object as owner, so findChildren finds them; they leave the
    // application before the object deletes them.
    for (QTranslator *translator : findChildren<QTranslator *>())
        QCoreApplication::removeTranslator(translator);
}

// Texts fetched through the classes themselves: catches a context that lupdate
// records differently from the one tr() uses at run time.
void tst_Translations::installedTexts()
{
    QPropertyServiceModel model;
    // The Russian texts are given literally; getting the English one back means the context used
    // at run time has no translation.
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Имя"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Значение"));
    QCOMPARE(fileTypeLabel(0), QStringLiteral("Все файлы (*.ini *.conf *.json)"));
    QCOMPARE(QCalibrationFile::incorrectInformation(),
        QStringLiteral("Некорректные данные для импорта в текущий модуль"));
    QVERIFY(QCalibrationFile::importFilters().contains(QLatin1String("(*.json)")));
}

void tst_Translations::keyTexts_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QTest::newRow("action") << "QConnectMain"
                            << "&Write" << QStringLiteral("&Записать");
    QTest::newRow("menu") << "QConnectMain"
                          << "&File" << QStringLiteral("&Файл");
    QTest::newRow("socket error") << "QConnectionWidget"
                                  << "The host was not found." << QStringLiteral("Хост не найден.");
    QTest::newRow("placeholder") << "QConnectionWidget"
                                 << "Using username \"%1\""
                                 << QStringLiteral("Используется имя пользователя «%1»");
    QTest::newRow("filter") << "QConfigLoader"
                            << "All files (*.ini *.conf *.json)"
                            << QStringLiteral("Все файлы (*.ini *.conf *.json)");
    QTest::newRow("mode selector: voltage")
        << "QDeviceWidget"
        << "Enable verification by voltage" << QStringLiteral("Активировать поверку по напряжению");
    QTest::newRow("mode selector: reserve")
        << "QDeviceWidget"
        << "Enable reserve operating mode" << QStringLiteral("Активировать режим работы в резерве");
}

void tst_Translations::keyTexts()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, translation);
    // The context goes in as Latin-1 and the source as UTF-8; a missing entry returns the source
    // text, which fails the comparison.
    QCOMPARE(QCoreApplication::translate(context.toLatin1(), source.toUtf8()), translation);
}

// Every text of the program must be translated: a text added to the sources
// and picked up by lupdate shows up here until someone translates it.
void tst_Translations::tsComplete()
{
    QString error;
    const QList<Message> messages = readTs(TsFile, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!messages.isEmpty());

    QStringList faults;
    for (const Message &m : messages) {
        const QString where = m.context + QStringLiteral(": \"") + m.source + QLatin1Char('"');
        if (m.unfinished)
            faults << where + QStringLiteral(" is unfinished");
        // The checks after this one are chained with else, so a message reports at most one of
        // them besides being unfinished.
        if (m.translation.trimmed().isEmpty() || m.translation.contains(QLatin1String("<empty>")))
            faults << where + QStringLiteral(" has no translation");
        else if (placeholders(m.source) != placeholders(m.translation))
            faults << where + QStringLiteral(" changes its placeholders");
        else if (filterPatterns(m.source) != filterPatterns(m.translation))
            faults << where + QStringLiteral(" changes its file patterns");
        else if (hasAccelerator(m.source) && !hasAccelerator(m.translation))
            faults << where + QStringLiteral(" loses its accelerator");
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
