/*
 * Wraps one libnftables context with buffered output and error text, and runs command batches
 * through it. Creating, running and freeing each hold the shared gate mutex, so contexts sharing a
 * gate never call into the library at once.
 */
#include "qor/platform/linux/nft_context.h"

#include <nftables/libnftables.h>

#include <cerrno>
#include <utility>

namespace qor::platform::linux_impl {
namespace {

std::string first_error_line(const char* text) {
  if (text == nullptr) return {};
  std::string_view view(text);
  return std::string(view.substr(0, view.find('\n')));
}

}  // namespace

EngineResult<NftContext> NftContext::create(std::shared_ptr<std::mutex> gate) {
  std::lock_guard lock(*gate);
  nft_ctx* context = nft_ctx_new(NFT_CTX_DEFAULT);
  if (context == nullptr) return std::unexpected(EngineFailure{.code = ENOMEM, .description = "nft_ctx_new failed"});
  // Buffered output and errors can be read back after each command instead of being printed.
  if (nft_ctx_buffer_output(context) != 0 || nft_ctx_buffer_error(context) != 0) {
    nft_ctx_free(context);
    return std::unexpected(EngineFailure{.code = ENOMEM, .description = "cannot buffer nftables output"});
  }
  return NftContext(context, std::move(gate));
}

NftContext::NftContext(NftContext&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), gate_(std::move(other.gate_)) {}

// Swapping hands this object's old context to other, whose destructor then frees it under its own
// gate.
NftContext& NftContext::operator=(NftContext&& other) noexcept {
  if (this != &other) {
    std::swap(context_, other.context_);
    std::swap(gate_, other.gate_);
  }
  return *this;
}

NftContext::~NftContext() {
  if (context_ == nullptr) return;
  std::lock_guard lock(*gate_);
  nft_ctx_free(context_);
}

EngineResult<std::string> NftContext::run(std::string_view commands, bool json) {
  std::lock_guard lock(*gate_);
  // The JSON flag is set on every run, so a plain run after a JSON listing gets plain text again.
  nft_ctx_output_set_flags(context_, json ? NFT_CTX_OUTPUT_JSON : 0);
  const std::string text(commands);
  // errno is cleared first so that a nonzero value afterwards comes from this run. If none is set,
  // a failure reports EIO.
  errno = 0;
  const int rc = nft_run_cmd_from_buffer(context_, text.c_str());
  const int error = errno;
  // Reading a buffer also empties it for the next command.
  const char* output_buffer = nft_ctx_get_output_buffer(context_);
  std::string output = output_buffer != nullptr ? output_buffer : "";
  // Only the first line of the error text becomes the failure description.
  const std::string error_text = first_error_line(nft_ctx_get_error_buffer(context_));
  if (rc != 0) {
    return std::unexpected(
        EngineFailure{.code = static_cast<std::uint32_t>(error != 0 ? error : EIO), .description = error_text});
  }
  return output;
}

}  // namespace qor::platform::linux_impl
