#pragma once
// What a service operation gives back: the typed value its answer carries, or why there is none
// (the service's message, an answer that could not be read, or no answer at all).
//
//   Answer<std::vector<CourierCompany>> companies = client.ListCompanies();
//   if (companies.Ok()) use(companies.Value());
//   else if (!companies.Answered()) the service may have seen the request: look before resending;
//   else show(companies.Message());
//
// The readers of each answer's wire form (parcel_protocol.h and its neighbours) make the value
// or the kUnreadable failure; ApiClient makes the other two failures from the exchange.

#include <string>
#include <string_view>
#include <utility>

namespace kelvari::api {

enum class AnswerState {
    kValue,       // the operation's success status came, and its answer was read
    kRefused,     // another status came: the message is the service's text
    kUnreadable,  // the success status came, but not in the answer's form: the reader's reason
    kLost,        // nothing came (refused or broken connection, time-out): the network message;
                  // the service may have seen and carried out the request
};

// The part of an answer that does not depend on its value.
class AnswerStatus {
public:
    AnswerState State() const { return state_; }
    bool Ok() const { return state_ == AnswerState::kValue; }
    // False only for kLost.
    bool Answered() const { return state_ != AnswerState::kLost; }
    // The text to show for a failure; empty on success.
    const std::string& Message() const { return message_; }
    // kUnreadable: what the log keeps of the text that came (AnswerExcerpt).
    const std::string& Excerpt() const { return excerpt_; }

protected:
    AnswerStatus() = default;
    AnswerStatus(AnswerState state, std::string message, std::string excerpt = {})
        : state_(state), message_(std::move(message)), excerpt_(std::move(excerpt)) {}

private:
    AnswerState state_ = AnswerState::kValue;
    std::string message_;
    std::string excerpt_;
};

// The value of an operation whose answer carries nothing but its status.
struct Done {
    friend bool operator==(const Done&, const Done&) = default;
};

template <class T>
class Answer : public AnswerStatus {
public:
    // A read answer.
    Answer(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    static Answer Refused(std::string message) {
        return Answer(AnswerState::kRefused, std::move(message));
    }
    // `why` says what is wrong with `text`, the answer that came.
    static Answer Unreadable(std::string why, std::string_view text);
    static Answer Lost(std::string message) {
        return Answer(AnswerState::kLost, std::move(message));
    }
    // The same failure for an answer of another value.
    template <class U>
    static Answer FailureOf(const Answer<U>& other) {
        return Answer(other.State(), other.Message(), other.Excerpt());
    }

    // The value: meaningful when Ok(); a default value otherwise.
    const T& Value() const { return value_; }
    T& Value() { return value_; }

private:
    Answer(AnswerState state, std::string message, std::string excerpt = {})
        : AnswerStatus(state, std::move(message), std::move(excerpt)) {}

    T value_{};
};

// What the log keeps of an answer that could not be read: its size and its first bytes (up to a
// whole character), enough to tell an error page from a cut answer without the names, phones and
// addresses further on.
std::string AnswerExcerpt(std::string_view text);

template <class T>
Answer<T> Answer<T>::Unreadable(std::string why, std::string_view text) {
    return Answer(AnswerState::kUnreadable, std::move(why), AnswerExcerpt(text));
}

}  // namespace kelvari::api
