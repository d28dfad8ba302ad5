/*
 * Wraps the page's event emitter as the AppHandle that account code uses: emit passes each event
 * straight on, or returns an error when make_app_handle was given a null emitter.
 */
#include "auth/session_state.hpp"

namespace auth {
namespace {

class ProgramHandle final : public AppHandle {
public:
    explicit ProgramHandle(std::shared_ptr<util::Emitter> emitter) : emitter_(std::move(emitter)) {}
    std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
        if (!emitter_) return std::unexpected(std::string("no page to emit to"));
        return emitter_->emit(event, std::move(payload_json));
    }

private:
    std::shared_ptr<util::Emitter> emitter_;
};

}  // namespace

AppHandlePtr make_app_handle(std::shared_ptr<util::Emitter> emitter) {
    return std::make_shared<ProgramHandle>(std::move(emitter));
}

}  // namespace auth
