#include "stop_job.h"

#include <exception>

#include "program_compositor.h"

namespace ProgramCompositor {

namespace {
constexpr const char* kStoppedMessage = "Program compositor stopped";
}

ProgramStopJob::ProgramStopJob(Napi::Env env)
    : env(env), deferred(Napi::Promise::Deferred::New(env)), promise(Napi::Persistent(deferred.Promise())) {}

void ProgramStopJob::Resolve(Napi::Value value) {
  settled = true;
  deferred.Resolve(value);
  promise.Reset();
}

void ProgramStopJob::Reject(Napi::Value value) {
  settled = true;
  deferred.Reject(value);
  promise.Reset();
}

void ProgramStopJob::ForgetPromise() {
  if (!promise.IsEmpty()) promise.Reset();
}

ProgramStopWorker::ProgramStopWorker(Napi::Env env, std::shared_ptr<ProgramStopJob> job,
                                     std::shared_ptr<ProgramCompositor> compositor)
    : Napi::AsyncWorker(env, "QRB Program GPU drain"), job_(std::move(job)), compositor_(std::move(compositor)) {}

void ProgramStopWorker::Execute() {
  try {
    compositor_->StopProgramCompositorInternal();
  } catch (const std::exception& e) {
    SetError(e.what());
  }
}

void ProgramStopWorker::OnOK() {
  compositor_->StopJobSettled(job_);
  job_->Resolve(MakeResult(Env(), true, 0, kStoppedMessage));
}

void ProgramStopWorker::OnError(const Napi::Error& error) {
  // A failed stop must not leave the compositor refusing start for ever:
  // the pending flag goes as on success, and start joins any worker left.
  compositor_->StopJobSettled(job_);
  job_->Reject(error.Value());
}

void ProgramCompositor::StopJobSettled(const std::shared_ptr<ProgramStopJob>& job) {
  if (stopJob == job) stopPending.store(false, std::memory_order_release);
}

Napi::Value ProgramCompositor::Stop(const Napi::CallbackInfo& info) {
  StopProgramCompositorInternal();
  return MakeResult(info.Env(), true, 0, kStoppedMessage);
}

Napi::Value ProgramCompositor::StopAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (stopJob && !stopJob->settled) return stopJob->Promise();
  auto job = std::make_shared<ProgramStopJob>(env);
  stopJob = job;
  stopPending.store(true, std::memory_order_release);
  runtime.running.store(false, std::memory_order_release);
  try {
    auto* worker = new ProgramStopWorker(env, job, shared_from_this());
    worker->Queue();
  } catch (const Napi::Error&) {
    // The work item could not be queued: stop here instead, so the promise
    // settles and the compositor can start again.
    StopProgramCompositorInternal();
    StopJobSettled(job);
    job->Resolve(MakeResult(env, true, 0, kStoppedMessage));
  }
  return job->Promise();
}

}  // namespace ProgramCompositor
