#pragma once
// A large read's sectors decrypted on a few threads at once: AES on one core
// is slower than the page cache hands bytes over. Each thread has a cipher of
// its own (an OpenSSL context is never shared) and decrypts its own slice of
// the caller's buffer; the call returns when all slices are done.
#include "blocks/SectorCipher.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TSectorWorkers
{
public:
  using TMakeCipher = std::function<std::unique_ptr<ISectorCipher>()>;
  // helpers threads besides the caller's, started at the first Decrypt.
  TSectorWorkers(TMakeCipher make, uint32_t sectorBytes, int helpers);
  ~TSectorWorkers();
  TSectorWorkers(const TSectorWorkers&) = delete;
  TSectorWorkers& operator=(const TSectorWorkers&) = delete;

  // As ISectorCipher::Decrypt; small runs stay on the caller's thread.
  void Decrypt(uint64_t ivSector, uint8_t* data, size_t bytes) { Run(-1, 0, ivSector, data, bytes); }
  // Reads bytes at offset of the host file descriptor into data, then
  // decrypts them: each thread reads its own slice, so the copies out of the
  // page cache run side by side too.
  void ReadAndDecrypt(int descriptor, int64_t offset, uint64_t ivSector, uint8_t* data, size_t bytes)
  {
    Run(descriptor, offset, ivSector, data, bytes);
  }

private:
  struct TSlice
  {
    int Descriptor = -1; // -1: the bytes are in Data already
    int64_t Offset = 0;
    uint64_t IvSector = 0;
    uint8_t* Data = nullptr;
    size_t Bytes = 0;
  };
  void Run(int descriptor, int64_t offset, uint64_t ivSector, uint8_t* data, size_t bytes);
  static void Do(ISectorCipher& cipher, const TSlice& slice);
  void Start();
  void Work(size_t index);

  TMakeCipher Make;
  uint32_t SectorBytes;
  int Helpers;
  std::unique_ptr<ISectorCipher> Own;
  std::vector<std::unique_ptr<ISectorCipher>> Ciphers; // one per helper
  std::vector<TSlice> Slices;                          // one per helper
  std::mutex Lock;
  std::condition_variable Wake, Done;
  uint64_t Round = 0;
  int Pending = 0;
  bool Stopping = false;
  std::string Failure;
  std::vector<std::thread> Threads;
};
