#pragma once
// How the application builds the session model of a voice conversation.
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>

#include <functional>
#include <memory>

namespace KestraneMac {

using VoiceAssistantSessionFactory =
    std::function<std::unique_ptr<VoiceAssistantSessionModel>(const VoiceAssistantSessionSettings& settings)>;

} // namespace KestraneMac
