#include "stop_job.h"

#include <sim/fault_points.h>

#include <exception>
#include <stdexcept>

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
    // Nothing of the platform makes this stop fail; tests make it fail here.
    if (qrb_sim_fault_point_take("program-compositor-stop")) throw std::runtime_error("program compositor stop failed");
    instance_->compositor->StopProgramCompositorInternal();
  } catch (const std::exception& e) {
    SetError(e.what());
  }
}

void ProgramStopWorker::Succeeded() {
  if (instance_->stopJob == job_) instance_->compositor->EndAsyncStop();
}

void ProgramStopWorker::OnOK() {
  Succeeded();
  job_->Resolve(MakeResult(Env(), true, 0, kStoppedMessage));
}

void ProgramStopWorker::OnError(const Napi::Error& error) {
  // The stop did not finish: start stays refused until a later stopAsync,
  // a new job, succeeds (start then joins any worker left).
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
