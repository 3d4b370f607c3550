#pragma once

#include <QObject>

#include <any>
#include <map>
#include <typeindex>
#include <vector>

namespace KestraneDocumentsViews {

// Values that views publish up to an ancestor that reads them. A reader hands
// its children an environment carrying a collector; each child publishes
// under a key type (Value, defaultValue(), reduce(value, next)) as its source,
// and the reader gets the key's reduction of every published value in the
// order of publication. A source's values go when it is destroyed or
// retracts them.
class DocumentPreferences final : public QObject {
    Q_OBJECT

public:
    explicit DocumentPreferences(QObject* parent = nullptr) : QObject(parent) {}

    // Replaces what the source published under the key.
    template <typename Key>
    void publish(const QObject* source, typename Key::Value value)
    {
        std::vector<Published>& published = m_published[std::type_index(typeid(Key))];
        bool replaced = false;
        for (Published& entry : published) {
            if (entry.source == source) {
                entry.value = std::move(value);
                replaced = true;
            }
        }
        if (!replaced) {
            watch(source);
            published.push_back({source, std::move(value)});
        }
        emit changed();
    }

    template <typename Key>
    void retract(const QObject* source)
    {
        if (removeSource(m_published[std::type_index(typeid(Key))], source))
            emit changed();
    }

    template <typename Key>
    typename Key::Value value() const
    {
        typename Key::Value result = Key::defaultValue();
        const auto found = m_published.find(std::type_index(typeid(Key)));
        if (found == m_published.end())
            return result;
        for (const Published& entry : found->second)
            Key::reduce(result, std::any_cast<const typename Key::Value&>(entry.value));
        return result;
    }

signals:
    void changed();

private:
    struct Published {
        const QObject* source;
        std::any value;
    };

    void watch(const QObject* source);
    static bool removeSource(std::vector<Published>& published, const QObject* source);

    std::map<std::type_index, std::vector<Published>> m_published;
    std::vector<const QObject*> m_watched;
};

} // namespace KestraneDocumentsViews
