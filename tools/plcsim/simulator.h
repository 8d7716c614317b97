// Wires the buses, the modules, the bridge and the configuration service
// together, and runs the control commands read from standard input.
#pragma once

#include "adapterbus.h"
#include "bridge.h"
#include "busfile.h"
#include "busmeter.h"
#include "canbus.h"
#include "configservice.h"
#include "sdomodule.h"

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

namespace plcsim {

class Simulator : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QHostAddress address {QStringLiteral("127.0.0.2")};
        quint16 configPort = 6670;
        bool requireStart = false;
        bool handshakeUnsigned = false; // key fields 5-8 printed as unsigned decimals
        Bridge::Options bridge;
        double loadPercent = 0;
        double lossPercent = 0;
        double duplicatePercent = 0;
        QHostAddress foreign {QStringLiteral("127.0.0.3")};
        QHostAddress mirror;
        QList<int> silent;
        QList<int> toggleError; // nodes whose next segmented upload gets a wrong toggle bit
        QList<int> abortSegment; // nodes that abort their next 0x70 segment request
        quint32 seed = 1;
        // "plugin:interface": can0 also on a CAN adapter road (see AdapterBus).
        QString canbus;
    };

    Simulator(const Options &options, const BusSpec &bus, QObject *parent = nullptr);

    bool start(QString *error);
    void stop();
    // One standard-input command; answers and errors go to the log.
    void execute(const QString &line);

    static constexpr int maxLoadPercent = 95;

signals:
    void quitRequested();

private:
    SdoModule *findModule(int node) const;
    bool addModule(const ModuleSpec &spec, int bootDelayMs, QString *error);
    void removeModule(SdoModule *module);
    void onFrame(const CanFrame &frame, qint64 endNs);
    // The delay of the module's next answer: its delay, its jitter, maybe a late hold.
    qint64 answerDelayNs(SdoModule *module, const QByteArray &answer);
    // Withdraws the answers the module still owes (waiting or held back on the bus).
    void dropOwedAnswers(SdoModule *module, const QString &why);
    QString timingText(const SdoModule *module) const;
    void onServiceCommand(const QString &service, bool start);
    void onBackgroundTick();
    void restartBridge(int delayMs);
    void printStatus();
    bool runCommand(const QString &name, const QStringList &args, QString *error);

    Options m_options;
    BusSpec m_bus;
    CanBus *m_buses[2];
    QMap<int, SdoModule *> m_modules; // bus * 256 + node
    Bridge *m_bridge;
    AdapterBus *m_adapter = nullptr;
    bool runAdapterCommand(const QString &name, const QStringList &args, QString *error);
    ConfigService *m_config;
    QTimer m_backgroundTimer;
    double m_load[2] = {0, 0};
    double m_credit[2] = {0, 0};
    qint64 m_lastBackgroundNs = 0;
    QRandomGenerator m_random;
    QRandomGenerator m_timingRandom; // jitter and late answers
    QHash<int, qint64> m_lastAnswerReadyNs; // bus * 256 + node: a module answers in order
    bool m_can2udpRunning = false;
    BusMeter m_meter;
};

} // namespace plcsim
