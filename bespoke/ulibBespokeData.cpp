/*
 * Exposes the bespoke data driver as an automation object whose named methods unpack their call
 * arguments, forward them to one TBespokeDataDLL and wrap the result in a Variant.
 * BespokeServerClass supplies the factory that makes these objects. LogStartErrorText builds the
 * startup failure message from an exception's class name and text.
 */
#include "bespoke/ulibBespokeData.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "bespoke/uBespokeDataDLL.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/exception.h"

namespace orva::bespoke {
namespace {

Variant Bool(bool b) {
  return Variant(b);
}
Variant Small(int16_t v) {
  return Variant::FromInt(v, varSmallint);
}
// A 32-bit identifier passed on as its low 16 bits.
int16_t LowWord(const automation::Param& p) {
  // The cast keeps the low 16 bits, so 65541 (0x10005) arrives as 5.
  return static_cast<int16_t>(p.value.AsInteger());
}

}  // namespace

TVrBespokeDataIF::TVrBespokeDataIF(TBespokeDataDLL& driver) {
  // Each lambda captures this pointer by value, so the driver, not this constructor's frame, must
  // stay alive while calls arrive.
  TBespokeDataDLL* d = &driver;
  Method("Login", [d](automation::Params& p) {
    ExpectArgs(p, 4);
    // Data name and output folder are stored on the driver before BespokeLogin runs, so the login
    // already sees them.
    d->DataName = p[2].value.AsString();
    d->OutputFolder = p[3].value.AsString();
    return Bool(d->BespokeLogin(p[0].value.AsString(), p[1].value.AsString()));
  });
  Method("ExternalDataStatus", [d](automation::Params& p) {
    ExpectArgs(p, 2);
    // The out argument is cleared first, so a call that raises leaves it empty rather than holding
    // what the caller passed in.
    p[1].value = Variant(std::u16string());
    std::string message;
    const int16_t status = d->BespokeExternalDataStatus(LowWord(p[0]), message);
    p[1].value = Variant(platform::AnsiToWide(message));
    return Small(status);
  });
  Method("ExternalDataCancel", [d](automation::Params& p) {
    ExpectArgs(p, 1);
    d->BespokeDLLExternalDataCancel(LowWord(p[0]));
    return Variant();
  });
  Method("ExternalDataInit", [d](automation::Params& p) {
    ExpectArgs(p, 1);
    return Small(d->BespokeDLLExternalDataInit(p[0].value.AsString()));
  });
  Method("ConnectIF", [d](automation::Params& p) {
    ExpectArgs(p, 1);
    return Bool(d->BespokeDLLConnect(p[0].value.AsString()));
  });
  Method("DisconnectIF", [d](automation::Params& p) {
    ExpectArgs(p, 0);
    d->BespokeDLLDisconnect();
    return Variant();
  });
}

automation::ServerClass BespokeServerClass() {
  return {kBespokeProgID, kBespokeClassID, "VrBespokeDataIF Object",
          [] { return std::make_shared<TVrBespokeDataIF>(BespokeDataDLL()); }};
}

std::string LogStartErrorText(const std::exception& e) {
  std::string name;
  if (const auto* ours = dynamic_cast<const platform::Exception*>(&e)) {
    name = ours->ClassName();
  } else {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer and sets status to 0 on success; on failure the
    // mangled name is used, and free(nullptr) does nothing.
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    name = status == 0 && demangled != nullptr ? demangled : typeid(e).name();
    std::free(demangled);
    // Only the text after the last "::" is kept, so "std::runtime_error" becomes "runtime_error".
    const size_t scope = name.rfind("::");
    if (scope != std::string::npos) name.erase(0, scope + 2);
  }
  return "Error starting VarnelLog " + name + "." + e.what();
}

}  // namespace orva::bespoke
