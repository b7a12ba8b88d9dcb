// Turns SIGINT, SIGTERM and SIGHUP into a signal of the event loop, so that a run ends
// between receiver steps and never inside one. The handler only writes to a pipe.
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the pipe or the handlers could not be set up.
    [[nodiscard]] bool install();

signals:
    void stopRequested(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};
