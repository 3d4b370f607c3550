/*
 * Holds the capture records to their stored and displayed forms: raw enum strings, JSON keys and
 * their order, elapsed time and error wording. The JSON tests decode text into a record, encode it
 * again and compare the text, then remove or replace one key at a time to see what the decoder
 * refuses. Elapsed time is tested with fixed dates passed in, so no result depends on the clock.
 * The error table checks wording, equality and hashing together.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <QSet>

using KestraneMac::CaptureAttachment;
using KestraneMac::CaptureAudioSource;
using KestraneMac::CaptureAudioSourceKind;
using KestraneMac::CaptureError;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMacTests::decodeText;
using KestraneMacTests::decodes;
using KestraneMacTests::encodeText;
using KestraneMacTests::encodeValue;
using KestraneMacTests::keysOf;

namespace {

// Dates are offsets from one fixed instant in UTC. The base cancels out in a subtraction, so only
// the small offsets matter in the tables.
QDateTime captureRecordsAt(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
}

} // namespace

TEST(CaptureRecords, ModesAndKindsUseTheirRawValuesExactly)
{
    EXPECT_EQ(KestraneMac::allCaptureModes.size(), 3u);
    // The order of the list is checked as well as the strings, so inserting or moving a mode
    // breaks these lines.
    EXPECT_EQ(KestraneMac::rawValue(KestraneMac::allCaptureModes[0]), "meeting");
    EXPECT_EQ(KestraneMac::rawValue(KestraneMac::allCaptureModes[1]), "in_person");
    EXPECT_EQ(KestraneMac::rawValue(KestraneMac::allCaptureModes[2]), "microphone");
    EXPECT_EQ(KestraneMac::captureModeFromRawValue("in_person"), CaptureMode::inPerson);
    // Lookup is exact: neither the spelling of the C++ name nor a different letter case is
    // accepted, and an unknown string gives nullopt, not a default mode.
    EXPECT_EQ(KestraneMac::captureModeFromRawValue("inPerson"), std::nullopt);
    EXPECT_EQ(KestraneMac::captureModeFromRawValue("Meeting"), std::nullopt);
    EXPECT_EQ(KestraneMac::rawValue(CaptureAudioSourceKind::system), "audio_system");
    EXPECT_EQ(KestraneMac::captureAudioSourceKindFromRawValue("audio_microphone"), CaptureAudioSourceKind::microphone);
    EXPECT_EQ(KestraneMac::captureAudioSourceKindFromRawValue("microphone"), std::nullopt);
}

TEST(CaptureRecords, ElapsedTimeExcludesPausesAndNeverGoesNegative)
{
    struct Case {
        const char* name;
        CapturePhase phase;
        QDateTime now;
        double expected;
    };
    const QUuid id = QUuid::createUuid();
    // While recording, elapsed is now minus start minus the paused seconds: 65 - 0 - 5 = 60. While
    // paused, the moment of the pause takes the place of now: 30 - 0 - 10 = 20 whatever now is.
    // Results below zero become 0, as when 50 paused seconds meet 10 elapsed ones. Phases without
    // a running recording give 0.
    const Case cases[] = {
        {"recording", CapturePhase::Recording{captureRecordsAt(0), 5}, captureRecordsAt(65), 60},
        {"recording before its start", CapturePhase::Recording{captureRecordsAt(100), 0}, captureRecordsAt(40), 0},
        {"pauses longer than the time", CapturePhase::Recording{captureRecordsAt(0), 50}, captureRecordsAt(10), 0},
        {"paused, now ignored", CapturePhase::Paused{captureRecordsAt(0), captureRecordsAt(30), 10}, captureRecordsAt(999), 20},
        {"paused, now earlier", CapturePhase::Paused{captureRecordsAt(0), captureRecordsAt(30), 10}, captureRecordsAt(-50), 20},
        {"idle", CapturePhase::Idle{}, captureRecordsAt(10), 0},
        {"queued", CapturePhase::Queued{id}, captureRecordsAt(10), 0},
        {"failed", CapturePhase::Failed{"x"}, captureRecordsAt(10), 0},
        {"finalizing", CapturePhase::Finalizing{}, captureRecordsAt(10), 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.phase.elapsed(c.now), c.expected) << c.name;
    // Queued phases compare by the ID they carry, while phases of different kinds are unequal.
    EXPECT_EQ(CapturePhase(CapturePhase::Queued{id}), CapturePhase(CapturePhase::Queued{id}));
    EXPECT_NE(CapturePhase(CapturePhase::Queued{id}), CapturePhase(CapturePhase::Idle{}));
    EXPECT_TRUE(CapturePhase().is<CapturePhase::Idle>());
}

TEST(CaptureRecords, AudioSourceJSONIsStrictAndUpperCase)
{
    // The ID is in lower case here and must come back in upper case, so reading is lenient about
    // letter case and writing isn't. The negative offset must survive too.
    const std::string full = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"audio_system",)"
                             R"("localFilePath":"/c/system.m4a","fileSize":4096,"offsetMilliseconds":-120,)"
                             R"("serverMediaID":"m1"})";
    const auto source = decodeText<CaptureAudioSource>(full);
    EXPECT_EQ(source.kind, CaptureAudioSourceKind::system);
    EXPECT_EQ(source.offsetMilliseconds, -120);
    // Comparing the text, not the parsed value, also pins the order of the keys.
    EXPECT_EQ(encodeText(source), R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"audio_system",)"
                                  R"("localFilePath":"/c/system.m4a","fileSize":4096,"offsetMilliseconds":-120,)"
                                  R"("serverMediaID":"m1"})");

    auto json = KestraneFoundation::parseJSON(full);
    // An absent optional key and an explicit null both decode to nullopt.
    json.erase("serverMediaID");
    EXPECT_EQ(KestraneFoundation::decodeJSON<CaptureAudioSource>(json).serverMediaID, std::nullopt);
    json["serverMediaID"] = nullptr;
    EXPECT_EQ(KestraneFoundation::decodeJSON<CaptureAudioSource>(json).serverMediaID, std::nullopt);
    for (const char* required : {"id", "kind", "localFilePath", "fileSize", "offsetMilliseconds"}) {
        // Parsed afresh on each round, so exactly one key is missing at a time and a failure names
        // the key at fault.
        auto missing = KestraneFoundation::parseJSON(full);
        missing.erase(required);
        EXPECT_FALSE(decodes<CaptureAudioSource>(missing.dump())) << required;
    }
    // The kind lacks its "audio_" prefix, and the size is once a string and once a fraction. None
    // may be coerced: 1.5 must not be cut down to 1.
    for (const char* wrong : {R"("kind":"microphone")", R"("fileSize":"4096")", R"("fileSize":1.5)"}) {
        auto bad = KestraneFoundation::parseJSON(full);
        auto patch = KestraneFoundation::parseJSON(std::string("{") + wrong + "}");
        // update() replaces the one key and keeps the others, so a refusal can only come from the
        // wrong value.
        bad.update(patch);
        EXPECT_FALSE(decodes<CaptureAudioSource>(bad.dump())) << wrong;
    }
}

TEST(CaptureRecords, AttachmentWithoutOptionalsHasFourKeys)
{
    CaptureAttachment attachment{QUuid::createUuid(), "/c/Attachments/p.jpg", "p.jpg", "image/jpeg", {}, {}};
    // Empty optionals are left out altogether, not written as null. The expected list is in
    // written order, not sorted.
    EXPECT_EQ(keysOf(encodeValue(attachment)),
              (std::vector<std::string>{"id", "localFilePath", "fileName", "mimeType"}));
    // The optional keys follow the required ones in a fixed order.
    attachment.serverMediaID = "s";
    attachment.captureOffsetMilliseconds = 1500;
    EXPECT_EQ(keysOf(encodeValue(attachment)), (std::vector<std::string>{"id", "localFilePath", "fileName", "mimeType",
                                                                         "serverMediaID", "captureOffsetMilliseconds"}));
    EXPECT_EQ(decodeText<CaptureAttachment>(encodeText(attachment)), attachment);
}

TEST(CaptureErrors, EveryCaseHasItsTextAndComparesByCase)
{
    using Code = CaptureError::Code;
    // The wording is compared character for character with what the user sees. A new code needs a
    // row here, and the count of distinct errors below has to change with it.
    const std::pair<Code, const char*> table[] = {
        {Code::noDisplay, "Kestrane could not find a display to capture."},
        {Code::noMicrophone, "Kestrane could not find an available microphone. Connect one and try again."},
        {Code::microphonePermissionDenied,
         "Microphone access is required. Enable Kestrane in System Settings \u2192 Privacy & Security \u2192 Microphone."},
        {Code::microphonePermissionRestricted,
         "Microphone access is restricted on this Mac. Contact your administrator if this Mac is managed."},
        {Code::systemAudioPermissionDenied,
         "Screen & System Audio access is required for meeting capture. Enable Kestrane in System Settings \u2192 "
         "Privacy & Security \u2192 Screen & System Audio Recording, then try again. If it is already on, Quit Kestrane "
         "and open it again."},
        {Code::systemAudioPermissionRequiresRestart,
         "If Screen & System Audio access is enabled in System Settings, quit and reopen Kestrane, then start the "
         "capture again."},
        {Code::cannotCreateRecording, "Kestrane could not create the recording file."},
        {Code::cannotFinalizeRecording, "Kestrane could not finish the recording."},
        {Code::noAudioCaptured, "No audio was captured. Play audio or speak, then try again."},
        {Code::microphoneRecordingInterrupted,
         "The microphone recording stopped unexpectedly. Kestrane stopped the capture instead of continuing without "
         "audio."},
        {Code::alreadyRecording, "A capture is already in progress."},
    };
    // The set relies on qHash and equality together: two codes that compared equal would collapse
    // into one entry and leave fewer than 11.
    QSet<CaptureError> distinct;
    for (const auto& [code, text] : table) {
        const CaptureError error(code);
        // The texts hold an arrow outside ASCII, so they have to be converted as UTF-8.
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text));
        // The generic description of the error is the same text.
        const std::exception& generic = error;
        // Called through the base class, so a handler that knows only std::exception still gets
        // the full wording, in UTF-8.
        EXPECT_STREQ(generic.what(), text);
        EXPECT_EQ(error, CaptureError(code));
        // Equal errors must hash alike, or a QSet could hold the same error twice.
        EXPECT_EQ(qHash(error), qHash(CaptureError(code)));
        distinct.insert(error);
    }
    EXPECT_EQ(distinct.size(), 11);
    EXPECT_NE(CaptureError::noAudioCaptured(), CaptureError::cannotFinalizeRecording());
}
