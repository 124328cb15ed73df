// Whether a message content was forwarded, read from the context info of its first part that
// can carry one. Pure function; any thread.
#pragma once

#include "wa/proto/nachricht.pb.h"

namespace talsteg {

// False for an absent content, a content without such a part, or a part without context info.
bool weitergeleitet(const wa::proto::Message* inhalt);

}  // namespace talsteg
