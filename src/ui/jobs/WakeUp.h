// SPDX-License-Identifier: GPL-3.0-or-later
// Wakes the thread an object lives on, from any thread, to run a handler
// there. The wake carries nothing: what the threads hand over goes through
// their own lock. Qt's event queue does order the two threads, but in code
// the thread checker cannot see, so a result carried inside the event would
// look unguarded to it.
#pragma once

#include <functional>

#include <QObject>

class TWakeUp : public QObject {
    Q_OBJECT
  public:
    // Handler runs on the thread this object is made on.
    explicit TWakeUp(std::function<void()> Handler);

    // From any thread: Handler runs soon on this object's thread, once per
    // wake. A wake still queued when this object goes is dropped.
    void Wake() { emit Woken(); }

  signals:
    void Woken();

  private:
    std::function<void()> handler_;
};
