// Asynchronous stop: one job per stopAsync call that is not already pending,
// run on the host's work pool so the JavaScript thread never waits for the
// worker and the GPU queue.
#pragma once
#include <napi.h>

#include <memory>

#include "binding.h"

namespace ProgramCompositor {

struct ProgramStopJob {
  explicit ProgramStopJob(Napi::Env env);
  // The promise, from the persistent reference: the deferred's own handle
  // belongs to the scope of the call that made the job.
  Napi::Promise Promise() const { return promise.Value(); }
  // The first of these settles the promise; later ones do nothing.
  void Resolve(Napi::Value value);
  void Reject(Napi::Value value);
  // The environment is going away: drop the reference keeping the promise.
  void ForgetPromise();

  bool settled = false;
  Napi::Env env;
  Napi::Promise::Deferred deferred;
  Napi::Reference<Napi::Promise> promise;
};

class ProgramStopWorker : public Napi::AsyncWorker {
 public:
  ProgramStopWorker(Napi::Env env, std::shared_ptr<ProgramStopJob> job, InstanceRef instance);
  void Execute() override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  // The job has succeeded: start is allowed again unless a newer job runs.
  void Succeeded();

  std::shared_ptr<ProgramStopJob> job_;
  InstanceRef instance_;
};

}  // namespace ProgramCompositor
