// An ECB cipher component over one block function: whole blocks as they come,
// then a final block holding the leftover bytes, zero-filled, with their count
// in its last byte.
#ifndef ORVA_DATASERVICE_CIPHERS_LB_BLOCK_CIPHER_H_
#define ORVA_DATASERVICE_CIPHERS_LB_BLOCK_CIPHER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "dataservice/ciphers/lb_cipher.h"

namespace Botan {
class BlockCipher;
}

namespace orva::dataservice::ciphers {

class TLbBlockCipher : public TLbSymmetricCipher {
 public:
  ~TLbBlockCipher() override;

  size_t BlockSize() const { return block_size_; }
  // Number of key bytes every operation uses.
  size_t KeyLength() const { return key_length_; }
  // Sets the key bytes; a shorter key is zero-filled to KeyLength().
  // Precondition: key.size() <= KeyLength().
  void SetKey(std::string_view key);

  // The operations below support cmECB only; in cmCBC they raise
  // ECipherException.
  void DecryptFile(const std::string& in_name, const std::string& out_name) const final;
  void DecryptStream(std::istream& in, std::ostream& out) const final;
  std::string DecryptString(std::string_view text) const final;
  void EncryptFile(const std::string& in_name, const std::string& out_name) const final;
  void EncryptStream(std::istream& in, std::ostream& out) const final;
  std::string EncryptString(std::string_view text) const final;
  uint32_t PaddedSize(uint32_t n) const final;

  void GenerateKey(std::string_view pass_phrase) final;
  void GenerateRandomKey() final;
  // Whether a key was set since construction or the last ClearKey: an
  // unkeyed cipher would encipher with the all-zero key.
  bool HasKey() const { return has_key_; }
  // Wipes the key; HasKey is false until the next key is set.
  void ClearKey();

  // Block-stream rule on bytes: the cipher bytes of plain, and back. Decrypt
  // raises ECipherException("Invalid file format") for fewer than one block
  // or a final count byte above B-1.
  std::string EncryptBytes(std::string_view plain) const;
  std::string DecryptBytes(std::string_view cipher) const;

 protected:
  // Precondition: block_size > 0.
  explicit TLbBlockCipher(size_t block_size);
  // Selects the block function (a Botan algorithm name) and the key length,
  // and keys it with the first key_length bytes of the key buffer.
  void SelectAlgorithm(const std::string& algorithm, size_t key_length);

 private:
  void CheckMode() const;
  void Rekey();

  const size_t block_size_;
  size_t key_length_ = 0;
  std::string algorithm_;
  std::unique_ptr<Botan::BlockCipher> block_;
  // The key buffer, wiped when it is freed or replaced.
  struct KeyBuffer;
  std::unique_ptr<KeyBuffer> key_;
  bool has_key_ = false;
};

}  // namespace orva::dataservice::ciphers

#endif  // ORVA_DATASERVICE_CIPHERS_LB_BLOCK_CIPHER_H_
