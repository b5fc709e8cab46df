// Errors raised by the wire layer. ClassName() is the class name an exception
// message carries for the error ("Exception" for EWireError itself).
#ifndef ORVA_WIRE_WIRE_ERRORS_H_
#define ORVA_WIRE_WIRE_ERRORS_H_

#include <stdexcept>
#include <string>

#include "platform/vocabulary/exception.h"

namespace orva::wire {

class EWireError : public platform::Exception {
 public:
  using Exception::Exception;
};

// A stream ran short or was refused ("Stream read error").
class EReadError : public EWireError {
 public:
  using EWireError::EWireError;
  EReadError() : EWireError("Stream read error") {}
  std::string ClassName() const override { return "EReadError"; }
};

class EWriteError : public EWireError {
 public:
  using EWireError::EWireError;
  EWriteError() : EWireError("Stream write error") {}
  std::string ClassName() const override { return "EWriteError"; }
};

// zlib failures, carrying zlib's own text.
class ECompressionError : public EWireError {
 public:
  using EWireError::EWireError;
  std::string ClassName() const override { return "ECompressionError"; }
};

class EDecompressionError : public EWireError {
 public:
  using EWireError::EWireError;
  std::string ClassName() const override { return "EDecompressionError"; }
};

// Failures of the dataset streamer and the dataset interfaces.
class EDAException : public EWireError {
 public:
  using EWireError::EWireError;
  std::string ClassName() const override { return "EDAException"; }
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_WIRE_ERRORS_H_
