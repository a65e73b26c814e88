#!/usr/bin/python3
"""The media side of a hub of another make, for the casting tests: an aiortc peer connection that
answers the laptop's offers, receives its cast and answers its data-channel requests. The test
process carries the signalling (ForeignCastingHub.h) and speaks to this one in JSON lines:

in:  {"reset": true}              the hub admitted the laptop anew: a new peer connection
     {"signal": {...}}            the laptop's offer or candidate, as it sent it
     {"peer": {...}}              a data-channel message to the laptop
out: {"ready": true}
     {"signal": {...}}            the answer, to go to the laptop
     {"offer": n, "again": bool}  the laptop's n-th offer on this peer connection; again: one
                                  with the same ICE credentials as an earlier one
     {"frames": n, "width": w, "height": h}  frames decoded on this connection's track so far
     {"ended": reason}            the hub ended its receiving track on a later offer
     {"request": {...}}           a data-channel message from the laptop

Like the hub it stands for, it ends its receiving track on every offer after the first on a
connection, and shows nothing from it after: a cast reaches it only if the laptop makes no
exchange that is not needed.
"""

import asyncio
import json
import re
import sys

from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import MediaStreamError
from aiortc.sdp import candidate_from_sdp

NEGOTIATED_CHANNEL_ID = 666


def report(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def ice_credentials(sdp):
    found = re.search(r"a=ice-ufrag:(\S+)", sdp)
    return found.group(1) if found else ""


class Connection:
    def __init__(self):
        # No servers: only the test network's own addresses are ever reached.
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.offers = 0
        self.ufrags = set()
        self.track = None
        self.channels = []
        self.frames = 0
        self.pc.on("datachannel", self.follow)
        self.pc.on("track", self.on_track)

    def follow(self, channel):
        self.channels.append(channel)

        @channel.on("message")
        def on_message(data):
            try:
                message = json.loads(data)
            except ValueError:
                return
            report({"request": message})
            self.answer_request(channel, message)

    def answer_request(self, channel, message):
        request = message.get("request")
        if request == "needSupportedFeatures":
            # No heartbeat: a hub may lack it, and the laptop then pings nothing.
            self.send(channel, {"request": "updateSupportedFeatures",
                                "data": {"productName": "ForeignHub", "showScreen": True}})
            self.send(channel, {"request": "permissionUpdate", "state": True})
        elif request == "heartbeatPing":
            self.send(channel, {"request": "heartbeatPong", "time": message.get("time")})

    @staticmethod
    def send(channel, message):
        if channel.readyState == "open":
            channel.send(json.dumps(message))

    def send_peer(self, message):
        for channel in reversed(self.channels):
            if channel.readyState == "open":
                self.send(channel, message)
                return

    def on_track(self, track):
        if track.kind != "video":
            return
        self.track = track
        self.frames = 0
        asyncio.ensure_future(self.watch(track))

    async def watch(self, track):
        while True:
            try:
                frame = await track.recv()
            except MediaStreamError:
                return
            if track is not self.track:
                return
            self.frames += 1
            report({"frames": self.frames, "width": frame.width, "height": frame.height})

    async def offer(self, signal):
        self.offers += 1
        ufrag = ice_credentials(signal["sdp"])
        report({"offer": self.offers, "again": ufrag in self.ufrags})
        self.ufrags.add(ufrag)
        if self.offers > 1 and self.track is not None:
            self.track.stop()
            report({"ended": "offer %d on the connection" % self.offers})
        await self.pc.setRemoteDescription(RTCSessionDescription(sdp=signal["sdp"], type="offer"))
        if self.offers == 1:
            self.follow(self.pc.createDataChannel("data_channel", negotiated=True, id=NEGOTIATED_CHANNEL_ID))
        await self.pc.setLocalDescription(await self.pc.createAnswer())
        local = self.pc.localDescription
        report({"signal": {"type": local.type, "sdp": local.sdp}})

    async def candidate(self, signal):
        line = signal.get("candidate", "")
        if not line:
            return
        candidate = candidate_from_sdp(line.split(":", 1)[1] if line.startswith("candidate:") else line)
        candidate.sdpMid = signal.get("id")
        candidate.sdpMLineIndex = signal.get("label")
        await self.pc.addIceCandidate(candidate)

    async def close(self):
        self.track = None
        await self.pc.close()


async def main():
    loop = asyncio.get_event_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    connection = None
    report({"ready": True})
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            command = json.loads(line)
        except ValueError:
            sys.stderr.write("foreign hub: not a command: %r\n" % line)
            continue
        if command.get("reset"):
            if connection:
                await connection.close()
            connection = Connection()
        elif "signal" in command and connection:
            signal = command["signal"]
            try:
                if signal.get("type") == "offer":
                    await connection.offer(signal)
                elif signal.get("type") == "candidate":
                    await connection.candidate(signal)
            except Exception as error:  # what the laptop sent is refused, the hub goes on
                sys.stderr.write("foreign hub: %s refused: %s\n" % (signal.get("type"), error))
        elif "peer" in command and connection:
            connection.send_peer(command["peer"])
    if connection:
        await connection.close()


if __name__ == "__main__":
    asyncio.run(main())
