#pragma once

#include "core/keys.h"
#include "gui/design.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class UiLoop;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, TShiftState shift)>;
// A handler of the window class, found by name when a design is loaded.
using TMethod = std::variant<TNotifyEvent, TKeyEvent>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // The loop the component lives in: its own, set on the root of an
    // ownership tree (the application, or a test's), or its owner's.
    UiLoop* Loop() const;
    void SetLoop(UiLoop* loop) { m_loop = loop; }
    // The loop, for what cannot work without one; throws Exception naming
    // the component when it has none.
    UiLoop& RunningLoop() const;

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::vector<TComponent*>& Components() const { return m_components; }

    // Applies one stored property of a design. Each class handles its own
    // names and hands the rest to its base; an unknown name is an error.
    virtual void SetProperty(std::string_view name, const PropertyValue& value);
    // Connects one event of a design ("OnClick" ...) to a handler.
    virtual void SetEvent(std::string_view name, const TMethod& method);

    // Frees the owned components, the most recently created first.
    void DestroyComponents();

protected:
    void RemoveComponent(TComponent* child);

private:
    std::string m_name;
    TComponent* m_owner { nullptr };
    UiLoop* m_loop { nullptr };
    std::vector<TComponent*> m_components;
};

// The handler of an event that takes only the sender; any other is an error.
const TNotifyEvent& NotifyMethod(std::string_view event, const TMethod& method);
