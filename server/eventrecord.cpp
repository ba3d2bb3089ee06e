/*
 * Gives each kind of event its key for an export, tells which event a row's status amounts to, and
 * keeps the list of events bounded by dropping the oldest in blocks rather than one at a time.
 */
#include "eventrecord.h"

const char *eventKey(DeviceEvent::Kind kind)
{
    switch (kind) {
    case DeviceEvent::Seen:
        return "seen";
    case DeviceEvent::Offered:
        return "offered";
    case DeviceEvent::Acknowledged:
        return "acknowledged";
    case DeviceEvent::InUse:
        return "inUse";
    case DeviceEvent::Declined:
        return "declined";
    case DeviceEvent::Released:
        return "released";
    case DeviceEvent::Refused:
        return "refused";
    case DeviceEvent::OtherServer:
        return "otherServer";
    case DeviceEvent::TableFull:
        return "tableFull";
    case DeviceEvent::NotKnown:
        return "notKnown";
    case DeviceEvent::TransferStarted:
        return "transferStarted";
    case DeviceEvent::TransferDone:
        return "transferDone";
    case DeviceEvent::TransferFailed:
        return "transferFailed";
    }
    // Reached only by a value outside the enumerators: with no default in the switch, a compiler
    // can point out a kind that was added without a key.
    return "";
}

std::optional<DeviceEvent::Kind> eventOf(const RowStatus &status)
{
    switch (status.kind) {
    // Neither a blank row nor a check still running has an outcome, so there is nothing to record.
    case RowStatus::Blank:
    case RowStatus::Checking:
        return std::nullopt;
    case RowStatus::Offered:
        return DeviceEvent::Offered;
    case RowStatus::Acknowledged:
        return DeviceEvent::Acknowledged;
    case RowStatus::SeenInUse:
        return DeviceEvent::InUse;
    case RowStatus::Declined:
        return DeviceEvent::Declined;
    case RowStatus::Released:
        return DeviceEvent::Released;
    case RowStatus::BadAddressText:
    case RowStatus::BadNetmaskText:
    case RowStatus::Taken:
    case RowStatus::OwnAddress:
    case RowStatus::HeldByRow:
    case RowStatus::LinkAway:
    case RowStatus::NotSent:
    case RowStatus::AskedOther:
        return DeviceEvent::Refused;
    case RowStatus::AskedInOurName:
    case RowStatus::ChoseOtherServer:
    case RowStatus::OfferedElsewhere:
    case RowStatus::GivenElsewhere:
    case RowStatus::RefusedElsewhere:
        return DeviceEvent::OtherServer;
    case RowStatus::Fetching:
        return DeviceEvent::TransferStarted;
    case RowStatus::Fetched:
        return DeviceEvent::TransferDone;
    case RowStatus::FetchFailed:
        return DeviceEvent::TransferFailed;
    }
    return std::nullopt;
}

void EventRecord::append(const DeviceEvent &event)
{
    // At 110000 events the oldest 10000 go at once, and 100000 stay before the new one is added.
    // The rest of the list is thus moved once in 10000 appends, not at each one.
    if (list.size() >= kept + kept / 10) {
        list.remove(0, kept / 10);
        droppedCount += kept / 10;
    }
    list.append(event);
}
