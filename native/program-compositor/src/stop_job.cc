#include "stop_job.h"

#include <exception>

namespace ProgramCompositor {

namespace {
constexpr const char* kStoppedMessage = "Program compositor stopped";
}

ProgramStopJob::ProgramStopJob(Napi::Env env)
    : env(env), deferred(Napi::Promise::Deferred::New(env)), promise(Napi::Persistent(deferred.Promise())) {}

void ProgramStopJob::Resolve(Napi::Value value) {
  if (settled) return;
  settled = true;
  deferred.Resolve(value);
  promise.Reset();
}

void ProgramStopJob::Reject(Napi::Value value) {
  if (settled) return;
  settled = true;
  deferred.Reject(value);
  promise.Reset();
}

void ProgramStopJob::ForgetPromise() {
  if (!promise.IsEmpty()) promise.Reset();
}

ProgramStopWorker::ProgramStopWorker(Napi::Env env, std::shared_ptr<ProgramStopJob> job, InstanceRef instance)
    : Napi::AsyncWorker(env, "QRB Program GPU drain"), job_(std::move(job)), instance_(std::move(instance)) {}

void ProgramStopWorker::Execute() {
  try {
    instance_->compositor->StopProgramCompositorInternal();
  } catch (const std::exception& e) {
    SetError(e.what());
  }
}

void ProgramStopWorker::Settled() {
  if (instance_->stopJob == job_) instance_->compositor->EndAsyncStop();
}

void ProgramStopWorker::OnOK() {
  Settled();
  job_->Resolve(MakeResult(Env(), true, 0, kStoppedMessage));
}

void ProgramStopWorker::OnError(const Napi::Error& error) {
  // A failed stop must not leave the compositor refusing start for ever:
  // the pending flag goes as on success, and start joins any worker left.
  Settled();
  job_->Reject(error.Value());
}

void CompositorInstance::EnvironmentCleanup() {
  if (stopJob) stopJob->ForgetPromise();
  compositor->StopProgramCompositorInternal();
}

Napi::Value StopAsync(const InstanceRef& instance, Napi::Env env) {
  std::shared_ptr<ProgramStopJob>& current = instance->stopJob;
  if (current && !current->settled) return current->Promise();
  auto job = std::make_shared<ProgramStopJob>(env);
  Napi::Promise promise = job->Promise();
  current = job;
  instance->compositor->BeginAsyncStop();
  try {
    auto* worker = new ProgramStopWorker(env, job, instance);
    worker->Queue();
  } catch (const Napi::Error&) {
    // The work item could not be queued: stop here instead, so the promise
    // settles and the compositor can start again.
    instance->compositor->StopProgramCompositorInternal();
    instance->compositor->EndAsyncStop();
    job->Resolve(MakeResult(env, true, 0, kStoppedMessage));
  }
  return promise;
}

}  // namespace ProgramCompositor
