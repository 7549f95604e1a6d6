/*
 * Runs each action on its own std::thread. Start marks the runner busy and emits Started on the
 * caller's thread. The worker runs Execute and then queues WorkerDone back onto this object's
 * thread, where the worker is joined, the flags are cleared and Finished is emitted. FStop is
 * atomic because RequestStop writes it on the GUI thread while CheckStop reads it on the worker.
 */
#include "gui/ActionRunner.h"

#include "support/EOrvoError.h"

#include <QEventLoop>

TActionRunner::TActionRunner(QObject* Parent) : QObject(Parent) {}

TActionRunner::~TActionRunner() {
  // The runner asks for a stop and then turns the event loop until WorkerDone has run, because the
  // worker still uses this object and its queued call is addressed to it.
  RequestStop();
  WaitUntilIdle();
}

void TActionRunner::SetHandlers(TErrorHandler OnError, TStopHandler OnStopped) {
  FOnError = std::move(OnError);
  FOnStopped = std::move(OnStopped);
}

bool TActionRunner::Start(std::function<void()> Work) {
  if (FRunning) return false;
  FRunning = true;
  FStop = false;
  emit Started();
  FThread = std::thread([this, Work = std::move(Work)] {
    Execute(Work);
    // The call is queued so that the join happens on the runner's own thread and never on the
    // worker itself.
    QMetaObject::invokeMethod(this, [this] { WorkerDone(); }, Qt::QueuedConnection);
  });
  return true;
}

void TActionRunner::Execute(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const EOrvoAbort&) {
    if (FOnStopped) FOnStopped();
  } catch (const std::exception& E) {
    if (FOnError) FOnError(E);
  } catch (...) {
    if (FOnError) FOnError(EOrvoError("未知错误"));
  }
}

void TActionRunner::WorkerDone() {
  FThread.join();
  FRunning = false;
  FStop = false;
  emit Finished();
}

void TActionRunner::RequestStop() {
  if (FRunning) FStop = true;
}

void TActionRunner::CheckStop() const {
  if (FStop) throw EOrvoAbort();
}

void TActionRunner::WaitUntilIdle() {
  if (!FRunning) return;
  QEventLoop Loop;
  connect(this, &TActionRunner::Finished, &Loop, &QEventLoop::quit);
  Loop.exec();
}
