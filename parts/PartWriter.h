#pragma once
// TPartWriter writes finished part files on a thread of its own, in the order
// they were handed over, each under a temporary name renamed into place, so
// that reading the library and writing its parts overlap. At most a few
// parts wait at a time: Write blocks while the queue is full.
//
// After the first file that cannot be written no later one is written, and
// Finish raises that error, as if the files had been written one after
// another on the calling thread. Destroying the writer first writes every
// file still waiting (each whole), so leaving early through an exception
// leaves exactly the files handed over before it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TPartWriter {
public:
  // Background false writes each file at once on the calling thread.
  explicit TPartWriter(bool Background);
  ~TPartWriter();
  TPartWriter(const TPartWriter&) = delete;
  TPartWriter& operator=(const TPartWriter&) = delete;

  // A buffer to fill for the next part, reused from parts already written.
  std::string TakeBuffer();
  // Hands over the bytes of the file FileName; raises the error of an
  // earlier file that could not be written.
  void Write(std::string FileName, std::string Bytes);
  // The byte counts of files written since the last call, in order.
  std::vector<int64_t> TakeWritten();
  // Waits until every file handed over is written; returns the first error.
  std::exception_ptr Wait();
  // Wait, raising the first error.
  void Finish();

private:
  struct TJob {
    std::string FileName, Bytes;
  };
  void Run();
  void WriteOne(TJob& Job);

  const bool FBackground;
  std::mutex FLock;
  std::condition_variable FWork;  // the thread waits for a file to write
  std::condition_variable FDone;  // the caller waits for room, or for the end
  std::deque<TJob> FQueue;
  std::vector<std::string> FFree;
  std::vector<int64_t> FWritten;
  std::exception_ptr FError;
  bool FBusy = false;
  bool FStopping = false;
  std::thread FThread;
};
