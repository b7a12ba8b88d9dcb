// SPDX-License-Identifier: MIT
// Says a message to a screen reader once, wherever the focus is: Orca speaks an object of the
// notification role each time it is shown, and ignores name changes of objects without the
// focus. Each message is shown by a one-pixel label of that role inside `window`.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QLabel;
class QWidget;

class Announcer : public QObject
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *window);

    void announce(const QString &text);

private:
    // Taken in turn: a screen reader drops a showing of an object whose next showing is
    // already queued, so messages that come close together each need an object of their own.
    QList<QLabel *> m_labels;
    qsizetype m_next = 0;
};
