// The controller's own requests to other controllers: tracked, traced and sent on their channel.
#include "dispatch/controller_request.h"

#include <algorithm>
#include <cstring>

#include "channel/framework.h"
#include "channel/trace.h"
#include "dispatch/bridge_internal.h"
#include "dispatch/tracking.h"
#include "platform/log_service.h"

namespace {

constexpr uint32_t kLogExternalRequest = 0x800;

TrackMsgRecord OwnRecordOf(uint8_t handle, const IPMIMsg& req) {
  TrackMsgRecord rec{};
  rec.sourceHandle = kTrackSourceBmc;
  rec.targetHandle = handle;
  rec.RsA = req.RsA;
  rec.NetFnLUN = req.NetFnLUN;
  rec.CmdId = req.CmdId;
  rec.requesterRqA = req.RqA;
  rec.length = std::min<uint8_t>(req.CmdDataLen, kTrackDataBytes);
  std::memcpy(rec.data, req.CmdData, rec.length);
  return rec;
}

}  // namespace

uint32_t SendIPMIRequestToChannel(uint8_t handle, IPMIMsg* req, uint8_t* seqOut) {
  TrackMsgRecord rec = OwnRecordOf(handle, *req);
  const uint8_t seq = TrackMsgAdd(ChannelHandleToChannelID(handle), &rec);
  if (seq == kTrackNoSequence) {
    rz_log(kLogExternalRequest, "EXT.IPMI.REQ[%02X, %02X]: Tracking Table Full!\n", NetFnOf(*req), req->CmdId);
    return kChannelFailure;
  }
  if (seqOut != nullptr) *seqOut = seq;
  req->RqSeqLUN = SeqNoLUNCoupleConstruct(seq, 0);

  rz_log(kLogExternalRequest, "%s\n", ExternalRequestTraceText(handle, *req).c_str());
  TraceIpmiMessage(TraceChannelOf(handle), kTraceKindRequest, handle, NetFnOf(*req), *req);
  return ChannelSendMsg(handle, req);
}
