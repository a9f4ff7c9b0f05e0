/*
 * Seeds the process environment with the phone's stream properties and counts the variables it
 * set.
 */
#include "messages/StreamProperties.h"

#include <QByteArray>

namespace zelto::StreamProperties {

int SetEngineStreamEnvironment()
{
    const struct {
        const char* name;
        const char* value;
    } vars[] = {
        {"PULSE_PROP_media.role", kRolePhone},
        {"PULSE_PROP_application.name", kApplicationName},
        {"PULSE_PROP_application.id", kApplicationId},
        {"PULSE_PROP_application.icon_name", kIconName},
    };
    int set = 0;
    for (const auto& var : vars) {
        // The user's own choice (a policy set up by hand) stands.
        if (qEnvironmentVariableIsSet(var.name))
            continue;
        if (qputenv(var.name, QByteArray(var.value)))
            ++set;
    }
    return set;
}

} // namespace zelto::StreamProperties
