// The demonstration that --demo plays (demo.chat, built into the program).
#pragma once

namespace velmora::hosts::chat {

const char* demoScript();

}  // namespace velmora::hosts::chat
