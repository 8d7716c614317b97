/*
 * Tests QPropertyMapping, the registry that binds property paths to slots or to copy targets and
 * calls them when a path is announced through emitMapping or written through the property service.
 * Helper QObjects record which slot ran, with which arguments and in which thread. Each test binds
 * them, writes or announces, then compares the record. Bindings live in one shared mapping
 * singleton, so the tests use separate path prefixes (/k, /cp, /ub, /xt, ...) to keep leftover
 * bindings from firing. The last test installs a converter and the global killer pointer so that
 * an object dies in its worker thread partway through a delivery.
 */
#include "qpropertymapping.h"
#include "qpropertymapping_p.h"
#include "qpropertyservice.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

using Calls = QList<QPair<QString, QVariant>>;

// Records how each of its slots was called and in which thread.
class Target : public QObject
{
    Q_OBJECT
public:
    // Filled by changedValue, changeProperty and the two-parameter hit.
    Calls calls;
    // Filled by number with the value after conversion to int.
    QList<int> numbers;
    // Entries are "path=value" strings built by typedPair.
    QStringList typed;
    // Counted by ping, the parameterless hit and tooMany, so a row expecting "pings:0" shows that
    // none of them ran.
    int pings = 0;
    // The thread of the last changedValue call; crossThread compares it with the main thread to
    // prove queued delivery.
    QThread *thread = nullptr;

public Q_SLOTS:
    void changedValue(const QString &path, const QVariant &value)
    {
        calls << qMakePair(path, value);
        thread = QThread::currentThread();
    }
    void changeProperty(const QString &path, const QVariant &value)
    {
        calls << qMakePair(path, value);
    }
    void ping() { ++pings; }
    void number(int value) { numbers << value; }
    // Takes a QByteArray and an int, so both the path and the value must be converted; value "7"
    // is expected to arrive as "/m/v=7".
    void typedPair(const QByteArray &path, int value)
    {
        typed << QString::fromLatin1(path) + "=" + QString::number(value);
    }
    // With the two-argument overload below, members expects the two-parameter one to be chosen:
    // calls gets an entry and pings stays 0.
    void hit() { ++pings; }
    void hit(const QString &path, const QVariant &value) { calls << qMakePair(path, value); }
    // Three parameters is more than a binding can supply; members expects no call and a "cannot
    // call" warning.
    void tooMany(int, int, int) { ++pings; }
};

// The tests reach the store only through the abstract interface, as the mapping's users do.
QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

// A parameter type whose conversion from the announced path runs test code
// in the announcing thread, between the binding's check and its call.
struct Probe
{
    // Set by toProbe from the announced path; Survivor::take checks it.
    QString path;
};

} // namespace

// Lets Probe travel in a QVariant, so the mapping can convert the announced path to it for
// Doomed::take and Survivor::take.
Q_DECLARE_METATYPE(Probe)

namespace {

// Atomic because take would run in the worker thread while the main thread reads the count; the
// test expects 0.
std::atomic<int> doomedCalls {0};

// Lives in a worker thread and is destroyed there while an announcement for
// it is under way. Its memory is poisoned when freed (and never reused), so
// any later use of the object crashes at once instead of passing unnoticed.
class Doomed : public QObject
{
    Q_OBJECT
public:
    // Every Doomed occupies the same static buffer, so only one may exist at a time; the assert
    // guards against the class outgrowing it.
    static void *operator new(std::size_t size)
    {
        Q_ASSERT(size <= sizeof storage);
        return storage;
    }
    // Nothing is handed back to the heap, so the fill stays in place until the next new.
    static void operator delete(void *memory, std::size_t size) { std::memset(memory, 0xA5, size); }

public Q_SLOTS:
    void take(const Probe &, const QVariant &) { ++doomedCalls; }

private:
    // Aligned for any type so the object placed in it is properly aligned.
    alignas(std::max_align_t) static unsigned char storage[512];
};

alignas(std::max_align_t) unsigned char Doomed::storage[512];

// The survivor beside it in the same thread.
class Survivor : public QObject
{
    Q_OBJECT
public:
    // Written in the worker thread and polled from the main thread by QTRY_COMPARE.
    std::atomic<int> calls {0};
    QThread *thread = nullptr;
public Q_SLOTS:
    void take(const Probe &probe, const QVariant &value)
    {
        // Only a call carrying the exact announced path and value counts, so a wrong conversion
        // leaves calls at 0.
        if (probe.path == QLatin1String("/uaf/v") && value == QVariant(1))
            ++calls;
        // The test expects the worker thread here, not the announcing one.
        thread = QThread::currentThread();
    }
};

// Deletes the doomed object in its own thread when told to.
class Killer : public QObject
{
    Q_OBJECT
public:
    // Turns null once Doomed is destroyed; the test checks this, and toProbe uses it to kill only
    // once.
    QPointer<Doomed> doomed;
    // Released after the delete so toProbe can block until the destructor has finished.
    QSemaphore done;
public Q_SLOTS:
    void kill()
    {
        // Runs in the worker thread because Killer is moved there and kill is invoked queued.
        delete doomed.data();
        done.release();
    }
};

// Set only around the one emitMapping in the last test; while it is null, toProbe only builds the
// Probe.
Killer *killer = nullptr;

// Destroys the doomed object (once) and waits until its destructor has run.
Probe toProbe(const QString &path)
{
    // Only a conversion made while the doomed object still lives triggers the kill; later
    // conversions find doomed null.
    if (killer && killer->doomed) {
        // Queued, so the delete runs in the worker thread; tryAcquire waits up to 10 s, so a stuck
        // worker fails the test instead of hanging it.
        QMetaObject::invokeMethod(killer, "kill", Qt::QueuedConnection);
        killer->done.tryAcquire(1, 10000);
    }
    return Probe {path};
}

} // namespace

// QtTest runs the private slots in declaration order, each *_data slot feeding the slot after it.
class tst_QPropertyMapping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void expression_data();
    void expression();
    void matching_data();
    void matching();
    void kinds_data();
    void kinds();
    void copyAnnouncesAndStopsLoops();
    void members_data();
    void members();
    void descriptions();
    void senderNotCalledBack();
    void unbinding();
    void crossThread();
    void objectDestroyedInItsThreadMeanwhile();
};

void tst_QPropertyMapping::initTestCase()
{
    // The later tests need the working store, since a bare service stores nothing.
    QVERIFY(qobject_cast<QPropertyService *>(store()));
}

void tst_QPropertyMapping::expression_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expression");

    QTest::newRow("trailing wildcard") << "/sessions/*"
                                       << "/sessions\\b/*[\\s\\w]*";
    QTest::newRow("inner wildcard") << "/d/*/5"
                                    << "/d\\b/*[\\s\\w]*/5\\b";
    QTest::newRow("wildcard inside a segment") << "/d/x*"
                                               << "/d/x[\\s\\w]*";
    QTest::newRow("no wildcard") << "/a"
                                 << "/a\\b";
}

void tst_QPropertyMapping::expression()
{
    QFETCH(QString, path);
    QFETCH(QString, expression);
    QCOMPARE(QPropertyMappingPrivate::addMapRegulare(path), expression);
}

void tst_QPropertyMapping::matching_data()
{
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QString>("announced");
    QTest::addColumn<bool>("called");

    QTest::newRow("any depth below a wildcard") << "/sessions/*"
                                                << "/sessions/a/b/c" << true;
    QTest::newRow("the wildcard's parent itself") << "/sessions/*"
                                                  << "/sessions" << true;
    QTest::newRow("unanchored") << "/sessions/*"
                                << "/x/sessions/a" << true;
    QTest::newRow("word boundary before the wildcard") << "/sessions/*"
                                                       << "/sessionsX/a" << false;
    QTest::newRow("case-sensitive") << "/sessions/*"
                                    << "/Sessions/a" << false;
    QTest::newRow("inner wildcard") << "/d/*/5"
                                    << "/d/node/5/v" << true;
    QTest::newRow("inner wildcard and word boundary") << "/d/*/5"
                                                      << "/d/node/55" << false;
    QTest::newRow("exact path") << "/a"
                                << "/a" << true;
    QTest::newRow("exact path not for a child") << "/a"
                                                << "/a/b" << false;
    QTest::newRow("invalid expression, exact path") << "/a/(*"
                                                    << "/a/(*" << true;
    QTest::newRow("invalid expression, other path") << "/a/(*"
                                                    << "/a/(b" << false;
}

void tst_QPropertyMapping::matching()
{
    QFETCH(QString, bound);
    QFETCH(QString, announced);
    QFETCH(bool, called);

    Target target;
    // Rows with an uncompilable pattern expect one warning, at binding time.
    if (QString(QTest::currentDataTag()).startsWith("invalid expression"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invalid wildcard binding"));
    QPropertyMapping::instance()->addMapping(bound, &target, "changedValue");
    // An expression that does not compile is reported once, not on every announcement.
    static QStringList messages;
    // Static because only a capture-less lambda converts to the QtMessageHandler function pointer.
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { messages << text; });
    // A null sender excludes no object from the call, unlike in senderNotCalledBack.
    QPropertyMapping::instance()->emitMapping(nullptr, announced, 1);
    qInstallMessageHandler(previous);
    QCOMPARE(messages, QStringList());
    QCOMPARE(target.calls.size(), called ? 1 : 0);
}

// Kind 0 calls on every write, even a removal with an invalid value. Kind 1 calls only when the
// value equals the reference after conversion, so "1" matches 1.
void tst_QPropertyMapping::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("reference");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("called");

    QTest::newRow("plain") << 0 << QVariant() << QVariant(2) << true;
    QTest::newRow("plain on removal") << 0 << QVariant() << QVariant() << true;
    QTest::newRow("equally, equal") << 1 << QVariant(1) << QVariant(1) << true;
    QTest::newRow("equally, equal after conversion") << 1 << QVariant(1) << QVariant("1") << true;
    QTest::newRow("equally, different") << 1 << QVariant(1) << QVariant(2) << false;
}

void tst_QPropertyMapping::kinds()
{
    QFETCH(int, kind);
    QFETCH(QVariant, reference);
    QFETCH(QVariant, value);
    QFETCH(bool, called);

    Target target;
    // The call is expected to carry the written value unchanged, not the reference.
    QPropertyMapping::instance()->addMapping("/k/a", &target, "changedValue", kind, reference);
    store()->writeProperty("/k/a", value);
    QCOMPARE(target.calls, called ? (Calls {{"/k/a", value}}) : Calls());
}

// Kind 2 binds a destination path in place of a slot: writing /cp/a stores the value at /cp/b, and
// that write is announced to /cp/b's listener, while owner's slot never runs.
void tst_QPropertyMapping::copyAnnouncesAndStopsLoops()
{
    Target owner;
    Target listener;
    auto *mapping = QPropertyMapping::instance();
    mapping->addMapping("/cp/a", &owner, "/cp/b", 2);
    mapping->addMapping("/cp/b", &listener, "changedValue");

    store()->writeProperty("/cp/a", 5);
    QCOMPARE(store()->readProperty("/cp/b"), QVariant(5));
    QCOMPARE(listener.calls, (Calls {{"/cp/b", 5}}));
    QVERIFY(owner.calls.isEmpty());

    // Copies that lead back to themselves run once each instead of forever.
    mapping->addMapping("/cp/b", &owner, "/cp/a", 2);
    // Writing 6 to /cp/a copies it to /cp/b, which copies it back to /cp/a; the warning is
    // expected and both paths end at 6.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("loops; stopped"));
    store()->writeProperty("/cp/a", 6);
    QCOMPARE(store()->readProperty("/cp/a"), QVariant(6));
    QCOMPARE(store()->readProperty("/cp/b"), QVariant(6));
}

// The member may be a bare name or a SLOT() signature. The number of parameters chooses the
// arguments: none, the value alone, or path and value. An invalid value given to one int parameter
// arrives as 0.
void tst_QPropertyMapping::members_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("path and value") << QByteArray("changedValue") << QVariant(3) << "calls:/m/v=3";
    QTest::newRow("slot signature")
        << QByteArray(SLOT(changeProperty(QString, QVariant))) << QVariant(3) << "calls:/m/v=3";
    QTest::newRow("no parameters") << QByteArray("ping") << QVariant(3) << "pings:1";
    QTest::newRow("one parameter gets the value")
        << QByteArray("number") << QVariant("42") << "numbers:42";
    QTest::newRow("one parameter on removal") << QByteArray("number") << QVariant() << "numbers:0";
    QTest::newRow("both converted") << QByteArray("typedPair") << QVariant("7") << "typed:/m/v=7";
    QTest::newRow("overloads: the two-parameter one")
        << QByteArray("hit") << QVariant(1) << "calls:/m/v=1";
    QTest::newRow("too many parameters") << QByteArray("tooMany") << QVariant(1) << "pings:0";
}

void tst_QPropertyMapping::members()
{
    QFETCH(QByteArray, member);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    Target target;
    // Only the tooMany row expects the warning.
    if (member == "tooMany")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot call"));
    QPropertyMapping::instance()->addMapping("/m/v", &target, member.constData());
    QPropertyMapping::instance()->emitMapping(nullptr, "/m/v", value);

    // The first non-empty record, in a fixed order, names the slot that ran; a row ending in pings
    // shows how many parameterless calls happened.
    QString seen;
    if (!target.calls.isEmpty())
        seen = "calls:" + target.calls.first().first + "=" + target.calls.first().second.toString();
    else if (!target.numbers.isEmpty())
        seen = "numbers:" + QString::number(target.numbers.first());
    else if (!target.typed.isEmpty())
        seen = "typed:" + target.typed.first();
    else
        seen = "pings:" + QString::number(target.pings);
    QCOMPARE(seen, expected);
}

// In the map form, "message" names an object and slot as "objectName.slot", and "type" accepts
// "Equally" and "COPY" in any case. The object name "nobody" finds nothing, so that entry is
// expected to give a warning and add no binding.
void tst_QPropertyMapping::descriptions()
{
    QWidget window;
    window.setObjectName("window");
    auto *target = new Target;
    target->setObjectName("target");
    target->setParent(&window);
    auto *mapping = QPropertyMapping::instance();

    mapping->addMapping(QVariantMap {{"property", "/ds/flag"}, {"type", "Equally"}, {"value", 1},
        {"message", "target.changedValue"}});
    mapping->addMapping(
        QVariantMap {{"property", "/ds/src"}, {"type", "COPY"}, {"dest", "/ds/dst"}});
    mapping->addMapping(QVariantMap {{"property", "/ds/plain"}, {"message", "target.number"}});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("incomplete binding"));
    mapping->addMapping(QVariantMap {{"property", "/ds/lost"}, {"message", "nobody.ping"}});

    // The write of 2 differs from the reference 1, so only the write of 1 reaches changedValue.
    store()->writeProperty("/ds/flag", 2);
    store()->writeProperty("/ds/flag", 1);
    store()->writeProperty("/ds/src", "copied");
    store()->writeProperty("/ds/plain", 9);
    QCOMPARE(target->calls, (Calls {{"/ds/flag", 1}}));
    QCOMPARE(store()->readProperty("/ds/dst"), QVariant("copied"));
    QCOMPARE(target->numbers, QList<int> {9});
    QVERIFY(!mapping->propertys().contains("/ds/lost"));
}

// Emitting with &sender skips sender's own binding while other's binding on the same pattern still
// runs.
void tst_QPropertyMapping::senderNotCalledBack()
{
    Target sender;
    Target other;
    QPropertyMapping::instance()->addMapping("/snd/*", &sender, "changedValue");
    QPropertyMapping::instance()->addMapping("/snd/*", &other, "changedValue");
    QPropertyMapping::instance()->emitMapping(&sender, "/snd/v", 1);
    QVERIFY(sender.calls.isEmpty());
    QCOMPARE(other.calls.size(), 1);
}

// propertys() lists the bound paths, so the checks show which bindings remain.
void tst_QPropertyMapping::unbinding()
{
    auto *mapping = QPropertyMapping::instance();
    auto target = std::make_unique<Target>();
    Target keeper;
    mapping->addMapping("/ub/a", target.get(), "changedValue");
    mapping->addMapping("/ub/*", target.get(), "changedValue");
    mapping->addMapping("/ub/b", target.get(), "changedValue");
    mapping->addMapping("/ub/b", &keeper, "changedValue");

    // One path of one object.
    mapping->removeMappings("/ub/a", target.get());
    QVERIFY(!mapping->propertys().contains("/ub/a"));
    QVERIFY(mapping->propertys().contains("/ub/*"));

    // Destruction removes every binding of the object and nothing else.
    target.reset();
    // "/ub/b" stays listed because keeper still holds a binding on it.
    QVERIFY(!mapping->propertys().contains("/ub/*"));
    QVERIFY(mapping->propertys().contains("/ub/b"));
    mapping->emitMapping(nullptr, "/ub/b", 1);
    QCOMPARE(keeper.calls.size(), 1);

    mapping->removeMappings(&keeper);
    QVERIFY(!mapping->propertys().contains("/ub/b"));
    // With keeper unbound, this announcement reaches nobody, so the count stays 1.
    mapping->emitMapping(nullptr, "/ub/b", 2);
    QCOMPARE(keeper.calls.size(), 1);
}

// setMapping on the store adds the same kind of binding as the mapping's addMapping.
void tst_QPropertyMapping::crossThread()
{
    Target target;
    store()->setMapping("/xt/*", &target, "changedValue");

    std::unique_ptr<QThread> worker(QThread::create([]() {
        for (int i = 0; i < 100; ++i)
            QPropertyService::instance()->writeProperty("/xt/v", i);
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    // Queued: nothing arrives until this thread's event loop runs.
    QVERIFY(target.calls.isEmpty());
    // QTRY_COMPARE spins the event loop, which delivers the queued calls in order, so the last one
    // carries 99.
    QTRY_COMPARE(target.calls.size(), 100);
    QCOMPARE(target.thread, QThread::currentThread());
    QCOMPARE(target.calls.last(), qMakePair(QString("/xt/v"), QVariant(99)));

    // A later write from another thread is the marker: once it has arrived,
    // every announcement queued before it has too, and none came twice.
    std::unique_ptr<QThread> marker(
        QThread::create([]() { QPropertyService::instance()->writeProperty("/xt/end", true); }));
    // A separate thread's write is queued behind all earlier ones to the same receiver, so its
    // arrival closes the sequence.
    marker->start();
    QVERIFY(marker->wait(10000));
    QTRY_COMPARE(target.calls.last().first, QString("/xt/end"));
    QCOMPARE(target.calls.size(), 101);
}

// An object of another thread destroyed there while an announcement for it is
// on its way is not used afterwards; an object beside it still gets its call,
// queued into its thread.
void tst_QPropertyMapping::objectDestroyedInItsThreadMeanwhile()
{
    // A second registration of the same converter pair fails, so the result is kept in a static to
    // make the test repeatable.
    qRegisterMetaType<Probe>();
    static const bool converter = QMetaType::registerConverter<QString, Probe>(&toProbe);
    QVERIFY(converter);

    QThread worker;
    worker.start();
    // Created in the main thread and moved to the worker together with kill, so all three slots
    // run there.
    auto *doomed = new Doomed;
    auto *survivor = new Survivor;
    Killer kill;
    kill.doomed = doomed;
    for (QObject *object : std::initializer_list<QObject *> {doomed, survivor, &kill})
        object->moveToThread(&worker);
    QPropertyMapping::instance()->addMapping("/uaf/v", doomed, "take");
    QPropertyMapping::instance()->addMapping("/uaf/v", survivor, "take");
    // Armed only now, so the conversion during emitMapping is the one that kills.
    killer = &kill;

    // Converting the path to Probe runs toProbe, which deletes doomed in the worker and waits
    // before the mapping goes on to call.
    QPropertyMapping::instance()->emitMapping(nullptr, "/uaf/v", 1);
    killer = nullptr;
    // The destructor has already run by the time emitMapping returns.
    QVERIFY(!kill.doomed);
    // The survivor's call arrives later, queued into the worker thread.
    QTRY_COMPARE(survivor->calls.load(), 1);
    QCOMPARE(survivor->thread, &worker);
    QCOMPARE(doomedCalls.load(), 0);

    // The thread is stopped first so survivor can be deleted from the main thread.
    worker.quit();
    QVERIFY(worker.wait(10000));
    delete survivor; // its thread has ended
    // Doomed's binding went with its destruction and survivor's with this delete, so the path is
    // no longer listed.
    QVERIFY(!QPropertyMapping::instance()->propertys().contains("/uaf/v"));
}

// QTEST_MAIN provides the application object that the QWidget in descriptions requires.
QTEST_MAIN(tst_QPropertyMapping)
#include "tst_qpropertymapping.moc"
