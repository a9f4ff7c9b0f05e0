#pragma once

#include "messages/MessageRecords.h"

namespace zelto {

// What the phone's message list reads of the messages the controller keeps:
// the list loaded for the account, and the items fetched since, in the order
// they arrived. The controller implements it; the list never sees the
// controller itself.
class IMessageSource {
public:
    virtual ~IMessageSource() = default;
    virtual const MessageItems& DisplayList() const = 0;
    virtual const MessageItems& NewItems() const = 0;
};

} // namespace zelto
