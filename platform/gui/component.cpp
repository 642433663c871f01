#include "gui/component.h"

#include "core/exception.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner)
    : m_owner(owner)
{
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (m_owner)
        m_owner->RemoveComponent(this);
}

UiLoop* TComponent::Loop() const
{
    for (const TComponent* c = this; c; c = c->m_owner) {
        if (c->m_loop)
            return c->m_loop;
    }
    return nullptr;
}

UiLoop& TComponent::RunningLoop() const
{
    if (UiLoop* loop = Loop())
        return *loop;
    throw Exception(Name() + " has no event loop to run in");
}

void TComponent::DestroyComponents()
{
    while (!m_components.empty())
        delete m_components.back();
}

void TComponent::RemoveComponent(TComponent* child)
{
    auto it = std::find(m_components.begin(), m_components.end(), child);
    if (it != m_components.end())
        m_components.erase(it);
}

void TComponent::SetProperty(std::string_view name, const PropertyValue&)
{
    throw Exception("Error reading " + m_name + "." + std::string(name) + ": Property does not exist");
}

void TComponent::SetEvent(std::string_view name, const TMethod&)
{
    throw Exception("Error reading " + m_name + "." + std::string(name) + ": Property does not exist");
}

const TNotifyEvent& NotifyMethod(std::string_view event, const TMethod& method)
{
    if (auto* handler = std::get_if<TNotifyEvent>(&method))
        return *handler;
    throw Exception("Invalid property value: " + std::string(event) + " expects a handler taking only the sender");
}
