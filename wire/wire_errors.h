// Errors raised by the wire layer. ClassName() is the class name an exception
// message carries for the error.
#ifndef ORVA_WIRE_WIRE_ERRORS_H_
#define ORVA_WIRE_WIRE_ERRORS_H_

#include <stdexcept>
#include <string>

namespace orva::wire {

class EWireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual std::string ClassName() const { return "Exception"; }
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
