// A test-only plug-in that sends frame messages made by hand, with any id,
// size, bits, descriptor count, token bytes and surface, the way a broken or
// forging sender would; and collects the returns that come back for them.
#include <IOSurface/IOSurface.h>
#include <IOSurface/IOSurfaceMachPort.h>
#include <napi.h>
#include <servers/bootstrap.h>

#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "transport_wire.h"

namespace {

using namespace FrameTransport;

mach_port_t replyPort = MACH_PORT_NULL;

uint32_t Field(Napi::Object spec, const char* key, uint32_t fallback) {
  return spec.Has(key) ? spec.Get(key).As<Napi::Number>().Uint32Value() : fallback;
}

void SetNumber(CFMutableDictionaryRef properties, CFStringRef key, int64_t value) {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
  CFDictionarySetValue(properties, key, number);
  CFRelease(number);
}

IOSurfaceRef MakeSurface(Napi::Object spec) {
  CFMutableDictionaryRef properties =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  SetNumber(properties, kIOSurfaceWidth, Field(spec, "width", 16));
  SetNumber(properties, kIOSurfaceHeight, Field(spec, "height", 16));
  SetNumber(properties, kIOSurfacePixelFormat, Field(spec, "format", kPixelFormatBGRA));
  IOSurfaceRef surface = IOSurfaceCreate(properties);
  CFRelease(properties);
  return surface;
}

void CopyToken(Napi::Value token, char (&field)[kTokenFieldSize]) {
  if (token.IsBuffer()) {
    auto bytes = token.As<Napi::Buffer<uint8_t>>();
    std::memcpy(field, bytes.Data(), std::min(bytes.Length(), kTokenFieldSize));
  } else {
    std::string text = token.ToString().Utf8Value();
    std::memcpy(field, text.data(), std::min(text.size(), kTokenFieldSize));
  }
}

// sendRaw(serviceName, spec) -> the send's status. spec: {id, size, bits,
// descriptorCount, token, sequence, generation, topDown, reply, surface:
// {width, height, format} | null}.
Napi::Value SendRaw(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Object spec = info[1].As<Napi::Object>();
  const bool reply = spec.Has("reply") && spec.Get("reply").ToBoolean();
  if (reply && replyPort == MACH_PORT_NULL) mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &replyPort);
  mach_port_t service = MACH_PORT_NULL;
  kern_return_t status = bootstrap_look_up(bootstrap_port, info[0].As<Napi::String>().Utf8Value().c_str(), &service);
  if (status != KERN_SUCCESS) return Napi::Number::New(env, status);

  IOSurfaceRef surface = spec.Get("surface").IsObject() ? MakeSurface(spec.Get("surface").As<Napi::Object>()) : nullptr;
  mach_port_t surfacePort = surface ? IOSurfaceCreateMachPort(surface) : MACH_PORT_NULL;
  alignas(8) uint8_t bytes[256] = {};
  NativeFrameMessage message = BuildFrameMessage({.bits = reply ? kPublisherFrameBits : kOneShotFrameBits,
                                                  .servicePort = service,
                                                  .replyPort = reply ? replyPort : MACH_PORT_NULL,
                                                  .surfacePort = surfacePort,
                                                  .token = "",
                                                  .sequence = Field(spec, "sequence", 1),
                                                  .generation = Field(spec, "generation", 1),
                                                  .topDown = spec.Has("topDown") && spec.Get("topDown").ToBoolean()});
  if (spec.Has("token")) CopyToken(spec.Get("token"), message.token);
  message.header.msgh_id = static_cast<mach_msg_id_t>(Field(spec, "id", uint32_t(kFrameMessageId)));
  message.header.msgh_bits = Field(spec, "bits", message.header.msgh_bits);
  message.body.msgh_descriptor_count = Field(spec, "descriptorCount", 1);
  std::memcpy(bytes, &message, sizeof message);
  const mach_msg_size_t size = Field(spec, "size", kFrameMessageSize);
  status = mach_msg(reinterpret_cast<mach_msg_header_t*>(bytes), MACH_SEND_MSG | MACH_SEND_TIMEOUT, size, 0,
                    MACH_PORT_NULL, 50, MACH_PORT_NULL);
  if (surfacePort) mach_port_deallocate(mach_task_self(), surfacePort);
  if (surface) CFRelease(surface);
  mach_port_deallocate(mach_task_self(), service);
  return Napi::Number::New(env, status);
}

// The sequences of the returns that arrived on the reply port since the
// last call, in arrival order.
Napi::Value TakeReturns(const Napi::CallbackInfo& info) {
  Napi::Array sequences = Napi::Array::New(info.Env());
  while (replyPort != MACH_PORT_NULL) {
    alignas(8) uint8_t buffer[kReturnBufferSize] = {};
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    if (mach_msg(header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, sizeof buffer, replyPort, 0, MACH_PORT_NULL) !=
        MACH_MSG_SUCCESS)
      break;
    uint64_t sequence = 0;
    std::memcpy(&sequence, buffer + offsetof(NativeFrameReturn, sequence), sizeof sequence);
    if (header->msgh_id == kReturnMessageId) sequences.Set(sequences.Length(), double(sequence));
    mach_msg_destroy(header);
  }
  return sequences;
}

// readSurface(ioSurfaceBuffer) -> the surface's pixels as packed rows.
Napi::Value ReadSurface(const Napi::CallbackInfo& info) {
  IOSurfaceRef surface = nullptr;
  std::memcpy(&surface, info[0].As<Napi::Buffer<uint8_t>>().Data(), sizeof surface);
  const size_t row = IOSurfaceGetWidth(surface) * 4, rows = IOSurfaceGetHeight(surface);
  auto out = Napi::Buffer<uint8_t>::New(info.Env(), row * rows);
  IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr);
  const auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(surface));
  for (size_t y = 0; y < rows; ++y) std::memcpy(out.Data() + y * row, base + y * IOSurfaceGetBytesPerRow(surface), row);
  IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
  return out;
}

// A receiver of its own that answers as the test says: listen() registers
// a name; takeFrames() receives what came (keeping each reply right) and
// answers the sequences; answer(sequence, id, returnedSequence) sends a
// message with `id` carrying `returnedSequence` on that frame's reply right.
mach_port_t listenPort = MACH_PORT_NULL;
std::map<uint64_t, mach_port_t> replyRights;

Napi::Value Listen(const Napi::CallbackInfo& info) {
  mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &listenPort);
  mach_port_insert_right(mach_task_self(), listenPort, listenPort, MACH_MSG_TYPE_MAKE_SEND);
  std::string name = MakeServiceName(getpid());
  bootstrap_register(bootstrap_port, name.c_str(), listenPort);
  return Napi::String::New(info.Env(), name);
}

Napi::Value TakeFrames(const Napi::CallbackInfo& info) {
  Napi::Array sequences = Napi::Array::New(info.Env());
  for (;;) {
    alignas(8) uint8_t buffer[kReceiveBufferSize] = {};
    auto* header = reinterpret_cast<mach_msg_header_t*>(buffer);
    if (mach_msg(header, kReceiveOptions, 0, kReceiveBufferSize, listenPort, 0, MACH_PORT_NULL) != MACH_MSG_SUCCESS)
      break;
    ReceivedFields fields = ReadReceivedFields(buffer);
    replyRights[fields.sequence] = fields.replyPort;
    header->msgh_remote_port = MACH_PORT_NULL;
    mach_msg_destroy(header);
    sequences.Set(sequences.Length(), double(fields.sequence));
  }
  return sequences;
}

Napi::Value Answer(const Napi::CallbackInfo& info) {
  mach_port_t reply = replyRights.at(info[0].As<Napi::Number>().Int64Value());
  NativeFrameReturn message{.header = {.msgh_bits = kReturnBits,
                                       .msgh_size = kReturnMessageSize,
                                       .msgh_remote_port = reply,
                                       .msgh_local_port = MACH_PORT_NULL,
                                       .msgh_voucher_port = MACH_PORT_NULL,
                                       .msgh_id = static_cast<mach_msg_id_t>(info[1].As<Napi::Number>().Uint32Value())},
                            .sequence = uint64_t(info[2].As<Napi::Number>().Int64Value())};
  return Napi::Number::New(info.Env(), mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, kReturnMessageSize,
                                                0, MACH_PORT_NULL, 0, MACH_PORT_NULL));
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("listen", Napi::Function::New(env, Listen));
  exports.Set("takeFrames", Napi::Function::New(env, TakeFrames));
  exports.Set("answer", Napi::Function::New(env, Answer));
  exports.Set("readSurface", Napi::Function::New(env, ReadSurface));
  exports.Set("sendRaw", Napi::Function::New(env, SendRaw));
  exports.Set("takeReturns", Napi::Function::New(env, TakeReturns));
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)
