#pragma once
// Runs one operator action at a time on a worker thread, so that the window
// stays responsive while it works. Whatever the action raises is caught on the
// worker thread: a stop (EOrvoAbort) goes to the stop handler, every other
// error to the error handler. Started and Finished are emitted on the GUI
// thread; Finished comes once the worker has ended and been joined. The
// runner owns the worker thread; it is never destroyed under a running action.
#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class TActionRunner : public QObject {
  Q_OBJECT

public:
  using TErrorHandler = std::function<void(const std::exception& E)>;
  using TStopHandler = std::function<void()>;

  explicit TActionRunner(QObject* Parent = nullptr);
  // Asks a running action to stop and waits for it.
  ~TActionRunner() override;

  void SetHandlers(TErrorHandler OnError, TStopHandler OnStopped);
  bool Running() const { return FRunning; }
  // Starts Work on a worker thread; false, and nothing started, while an
  // action runs.
  bool Start(std::function<void()> Work);
  // Asks the running action to stop at its next message pump.
  void RequestStop();
  bool StopRequested() const { return FStop; }
  // The action's message pump: raises EOrvoAbort once a stop was requested.
  void CheckStop() const;
  // Runs the event loop until no action runs.
  void WaitUntilIdle();

signals:
  void Started();
  void Finished();

private:
  void Execute(const std::function<void()>& Work);
  void WorkerDone();

  TErrorHandler FOnError;
  TStopHandler FOnStopped;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  bool FRunning = false;
};
