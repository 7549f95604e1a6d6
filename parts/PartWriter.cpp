/*
 * Queues part files for a worker thread, or writes them at once when Background is false. One lock
 * guards the queue, the first error, the recycled buffers and the written sizes. Write waits for
 * room, Run takes jobs in order, and WriteOne writes each job and records its size or the error.
 * Wait and Finish block until the queue is empty and the worker is idle.
 */
#include "parts/PartWriter.h"

#include "support/Streams.h"

namespace {

// Parts waiting to be written; each is about 64 KiB. A full queue wakes the
// caller again once it is half empty, not after every part.
const std::size_t MaxWaiting = 8;

}  // namespace

TPartWriter::TPartWriter(bool Background) : FBackground(Background) {
  if (FBackground) FThread = std::thread([this] { Run(); });
}

TPartWriter::~TPartWriter() {
  if (!FBackground) return;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    // Set under the lock so that Run, which tests it in its wait predicate, cannot miss the
    // wake-up.
    FStopping = true;
  }
  FWork.notify_all();
  FThread.join();
}

std::string TPartWriter::TakeBuffer() {
  std::lock_guard<std::mutex> Guard(FLock);
  if (FFree.empty()) return {};
  std::string Buffer = std::move(FFree.back());
  FFree.pop_back();
  Buffer.clear();
  return Buffer;
}

void TPartWriter::Write(std::string FileName, std::string Bytes) {
  TJob Job{std::move(FileName), std::move(Bytes)};
  if (!FBackground) {
    WriteOne(Job);
    if (FError) std::rethrow_exception(FError);
    return;
  }
  std::unique_lock<std::mutex> Guard(FLock);
  // Also wakes on an error, so a blocked caller raises it instead of waiting for room.
  FDone.wait(Guard, [this] { return FQueue.size() < MaxWaiting || FError; });
  if (FError) std::rethrow_exception(FError);
  FQueue.push_back(std::move(Job));
  Guard.unlock();
  FWork.notify_all();
}

std::vector<int64_t> TPartWriter::TakeWritten() {
  std::lock_guard<std::mutex> Guard(FLock);
  std::vector<int64_t> Written;
  Written.swap(FWritten);
  return Written;
}

std::exception_ptr TPartWriter::Wait() {
  std::unique_lock<std::mutex> Guard(FLock);
  FDone.wait(Guard, [this] { return FQueue.empty() && !FBusy; });
  return FError;
}

void TPartWriter::Finish() {
  if (const std::exception_ptr Error = Wait()) std::rethrow_exception(Error);
}

void TPartWriter::Run() {
  std::unique_lock<std::mutex> Guard(FLock);
  for (;;) {
    FWork.wait(Guard, [this] { return FStopping || !FQueue.empty(); });
    // Returns only when the queue is empty, so stopping still writes every queued job.
    if (FQueue.empty()) return;
    TJob Job = std::move(FQueue.front());
    FQueue.pop_front();
    FBusy = true;
    // Waiting callers are woken only when the queue has dropped to 4 of 8, and again below when it
    // empties or an error is set.
    const bool Room = FQueue.size() == MaxWaiting / 2;
    Guard.unlock();
    if (Room) FDone.notify_all();
    WriteOne(Job);
    Guard.lock();
    FBusy = false;
    if (FQueue.empty() || FError) FDone.notify_all();
  }
}

// Called with FLock released; takes it to record the outcome.
void TPartWriter::WriteOne(TJob& Job) {
  bool Skip;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    Skip = FError != nullptr;
  }
  // After the first failure every later job is dropped unwritten.
  if (Skip) return;
  std::exception_ptr Error;
  try {
    WriteFileAtomic(Job.FileName, Job.Bytes);
  } catch (...) {
    Error = std::current_exception();
  }
  std::lock_guard<std::mutex> Guard(FLock);
  if (Error) {
    FError = Error;
    return;
  }
  FWritten.push_back(static_cast<int64_t>(Job.Bytes.size()));
  // The written bytes become a free buffer for TakeBuffer.
  FFree.push_back(std::move(Job.Bytes));
}
