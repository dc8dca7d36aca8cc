#pragma once
// The back ends a web view can have.

#include "WebBrowserComponent.h"

namespace velorin {

// The one a view gets when no factory is installed.
std::unique_ptr<WebBrowserComponent::Backend> makeDefaultBackend(WebBrowserComponent& owner);
// Shows nothing and loads nothing.
std::unique_ptr<WebBrowserComponent::Backend> makeBlankBackend(WebBrowserComponent& owner);

}  // namespace velorin
