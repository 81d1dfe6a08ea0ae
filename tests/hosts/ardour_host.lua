-- Run by ardour7-lua from ardour_host.sh, which starts the JACK server and
-- passes everything through the environment:
--   RIZU_SESSION_DIR   folder for a new session (must not exist yet)
--   RIZU_LV2_URI       URI of the built LV2
--   RIZU_LV2_BINARY    the LV2 bundle's shared object
--   RIZU_VST3_BINARY   the VST3 bundle's shared object
--   RIZU_VST3_BUNDLE   the VST3 bundle, as Ardour's scanner indexed it
--   RIZU_VOICE_WAV     a sung voice, stereo at 48 kHz
--   RIZU_VOICE_SECONDS its length
--   RIZU_VOICE_PEAK_DB its peak level
--   RIZU_RECORDING     where jack_rec writes the track's output
--
-- 1. A sine tone goes through a stereo track: tone generator, our LV2, our
--    VST3, fader, meter.
-- 2. Parameters through Ardour: on the VST3 key D, scale Major, speed 0 ms
--    and its own Bypass on; on the LV2 the factory program "Hard Robot" and
--    Ardour's bypass of the insert.
-- 3. The session is saved, closed and opened again: the parameters, the
--    bypass and the LV2's saved state (decoded from the session's files)
--    are all still there.
-- 4. The voice is played into the track twice through JACK and recorded off
--    its outputs: bypassed in both, it must come out at its own peak; with
--    both plug-ins working, tuned, within a few dB of it.
-- Prints "ardour_host: PASS ..." on success. Prints
-- "ardour_host: RETRY ..." and exits 75 when the engine dropped out before our
-- plug-ins were inserted (Ardour's session start races itself on the JACK
-- connection; the shell script retries that case only), and exits 1 with one
-- "ardour_host: FAIL" line for anything else.

local toneHz = 220
local toneDb = -12
local rollSeconds = 2

local retryCode = 75
local sessionOpen = false

local function finish(code, line)
	-- Flushed first: tearing down after a dropped engine may crash Ardour.
	print("ardour_host: " .. line)
	io.stdout:flush()
	if sessionOpen and code ~= retryCode then
		Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
		close_session()
	end
	os.exit(code)
end

local function fail(message)
	finish(1, "FAIL " .. message)
end

local function env(name)
	local value = os.getenv(name)
	if value == nil or value == "" then
		fail(name .. " is not set")
	end
	return value
end

local sessionDir = env("RIZU_SESSION_DIR")
local lv2Uri = env("RIZU_LV2_URI")
local lv2Binary = env("RIZU_LV2_BINARY")
local vst3Binary = env("RIZU_VST3_BINARY")
local vst3Bundle = env("RIZU_VST3_BUNDLE")

-- JACK client "ardour": without a name Ardour's ports are ":voice/audio_in 1".
if AudioEngine:set_backend("JACK", "ardour", ""):isnil() then
	fail("Ardour has no JACK backend")
end

if create_session(sessionDir, "rizu", 48000) == nil then
	fail("could not create a session in " .. sessionDir)
end
sessionOpen = true

local tracks = Session:new_audio_track(2, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tracks:size() ~= 1 then
	fail("could not add a stereo audio track")
end
local track = tracks:front()

-- Port registration and auto-connection finish on Ardour's own threads.
ARDOUR.LuaAPI.usleep(300000)
if not AudioEngine:running() then
	finish(retryCode, "RETRY the engine stopped while the session was being set up")
end

local generator = ARDOUR.LuaAPI.new_luaproc(Session, "SinGen")
if generator:isnil() then
	fail("Ardour's SinGen tone generator is missing")
end
local lv2 = ARDOUR.LuaAPI.new_plugin(Session, lv2Uri, ARDOUR.PluginType.LV2, "")
if lv2:isnil() then
	fail("Ardour could not load the LV2 " .. lv2Uri)
end
local vst3 = ARDOUR.LuaAPI.new_plugin(Session, "Corvane Rizu", ARDOUR.PluginType.VST3, "")
if vst3:isnil() then
	fail("Ardour could not load the VST3 'Corvane Rizu' from " .. vst3Bundle)
end

for index, processor in ipairs({ generator, lv2, vst3 }) do
	if track:add_processor_by_index(processor, index - 1, nil, true) ~= 0 then
		fail("could not insert " .. processor:name() .. " into the track")
	end
end
ARDOUR.LuaAPI.set_processor_param(generator, 0, toneHz)
ARDOUR.LuaAPI.set_processor_param(generator, 1, toneDb)

-- Both plug-ins must come from the build, not from an installed copy.
local maps = io.open("/proc/self/maps"):read("a")
for _, binary in ipairs({ lv2Binary, vst3Binary }) do
	if not maps:find(binary, 1, true) then
		fail("Ardour did not load " .. binary)
	end
end

local formats = { { lv2, ARDOUR.PluginType.LV2, "LV2" }, { vst3, ARDOUR.PluginType.VST3, "VST3" } }
for _, f in ipairs(formats) do
	local insert = f[1]:to_insert()
	local info = insert:plugin(0):get_info()
	if info.type ~= f[2] or info.name ~= "Corvane Rizu" then
		fail(f[3] .. ": the inserted plug-in is '" .. info.name .. "'")
	end
	local inputs, outputs = insert:input_streams(), insert:output_streams()
	if inputs:n_audio() ~= 2 or outputs:n_audio() ~= 2 then
		fail(string.format("%s: Ardour configured it %d in / %d out, expected 2 / 2",
			f[3], inputs:n_audio(), outputs:n_audio()))
	end
end

Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
local rate = Session:nominal_sample_rate()
for _ = 1, 100 do
	if Session:transport_sample() >= rollSeconds * rate then
		break
	end
	ARDOUR.LuaAPI.usleep(100000)
end
if Session:transport_sample() < rollSeconds * rate then
	fail(string.format("the transport reached only %.2f s of %d s in 10 s (engine running: %s)",
		Session:transport_sample() / rate, rollSeconds, tostring(AudioEngine:running())))
end

-- The meter sits after the fader, behind both plug-ins; its MIDI channels
-- come first.
local meter = track:peak_meter()
local firstAudio = meter:input_streams():n_midi()
local levels = {}
for ch = 0, 1 do
	local db = meter:meter_level(firstAudio + ch, ARDOUR.MeterType.MeterPeak)
	if not (math.abs(db - toneDb) < 1.0) then
		fail(string.format("channel %d of the track reads %.2f dBFS after both plug-ins, the tone is %d dBFS",
			ch + 1, db, toneDb))
	end
	levels[#levels + 1] = string.format("%.2f", db)
end

-- Active inserts with valid timing statistics have really run; an inactive
-- insert would have passed the tone around the plug-in.
local timing = {}
for _, f in ipairs(formats) do
	local insert = f[1]:to_insert()
	local valid, stats = insert:get_stats(0, 0, 0, 0)
	if not f[1]:active() or not valid then
		fail(f[3] .. ": the plug-in did not run while the transport rolled")
	end
	timing[#timing + 1] = string.format("%s %.0f us", f[3], stats[3])
end

local toneReport = string.format("%d Hz tone at %d dBFS through LV2 and VST3: track meter %s dBFS; mean run time %s",
	toneHz, toneDb, table.concat(levels, " / "), table.concat(timing, ", "))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)

-- 2. Parameters through Ardour. Ardour hands VST3 parameters over
-- normalised: key D is 2 of 0..11, scale Major the middle of three.
local vst3Settings = {
	{ index = 0, name = "Key", value = 2 / 11 },
	{ index = 1, name = "Scale", value = 0.5 },
	{ index = 2, name = "Speed", value = 0.0 },
	{ index = 9, name = "Bypass", value = 1.0 },
}
local function checkVst3Labels(processor)
	local plugin = processor:to_insert():plugin(0)
	for _, s in ipairs(vst3Settings) do
		local id = plugin:nth_parameter(s.index, false)
		if plugin:parameter_label(id) ~= s.name then
			fail(string.format("VST3: Ardour's parameter %d is '%s', expected '%s'", s.index, plugin:parameter_label(id), s.name))
		end
	end
end
checkVst3Labels(vst3)
for _, s in ipairs(vst3Settings) do
	if not ARDOUR.LuaAPI.set_processor_param(vst3, s.index, s.value) then
		fail("VST3: Ardour refused " .. s.name .. " = " .. s.value)
	end
end

local robot = "Hard Robot"
local lv2Plugin = lv2:to_insert():plugin(0)
local preset = lv2Plugin:preset_by_label(robot)
if preset == nil or preset.label ~= robot then
	fail("LV2: Ardour lists no preset '" .. robot .. "'")
end
if not lv2Plugin:load_preset(preset) then
	fail("LV2: Ardour could not load the preset '" .. robot .. "'")
end
lv2:to_insert():enable(false)
ARDOUR.LuaAPI.usleep(200000)

-- 3. Saved, closed, opened again. Every handle on the old session's objects
-- goes first: one collected after the session is gone crashes Ardour.
if Session:save_state("", false, false, false) ~= 0 then
	fail("Ardour could not save the session")
end
tracks, track, generator, lv2, vst3, formats, meter, lv2Plugin, preset = nil, nil, nil, nil, nil, nil, nil, nil, nil
collectgarbage("collect")
close_session()
sessionOpen = false
if load_session(sessionDir, "rizu") == nil then
	fail("Ardour could not open the saved session again")
end
sessionOpen = true

track = Session:route_by_name("voice"):to_track()
if track:isnil() then
	fail("the reopened session has no track 'voice'")
end
generator, lv2, vst3 = nil, nil, nil
for i = 0, 8 do
	local processor = track:nth_plugin(i)
	if processor:isnil() then
		break
	end
	local kind = processor:to_insert():plugin(0):get_info().type
	if kind == ARDOUR.PluginType.LV2 then
		lv2 = processor
	elseif kind == ARDOUR.PluginType.VST3 then
		vst3 = processor
	elseif kind == ARDOUR.PluginType.Lua then
		generator = processor
	end
end
if lv2 == nil or vst3 == nil or generator == nil then
	fail("the reopened session lost a plug-in")
end
checkVst3Labels(vst3)
for _, s in ipairs(vst3Settings) do
	local value = ARDOUR.LuaAPI.get_processor_param(vst3, s.index, false)
	if math.abs(value - s.value) > 1e-3 then
		fail(string.format("VST3: after reopening %s is %.4f, saved %.4f", s.name, value, s.value))
	end
end
if lv2:to_insert():enabled() then
	fail("LV2: after reopening Ardour's bypass of the insert is off")
end
if lv2:to_insert():plugin(0):last_preset().label ~= robot then
	fail("LV2: after reopening the preset is '" .. lv2:to_insert():plugin(0):last_preset().label .. "'")
end

-- The LV2's state as the session keeps it: JUCE's base64 text of the
-- plug-in's state blob (magic number, length, XML). Saving the reopened
-- session writes the restored plug-in's state again; every copy must hold
-- the program and its values.
local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
local function decodeJuceBase64(text)
	local size, payload = text:match("^(%d+)%.(.*)$")
	if size == nil then
		return nil
	end
	local bytes = {}
	for i = 1, tonumber(size) do
		bytes[i] = 0
	end
	for i = 1, #payload do
		local digit = alphabet:find(payload:sub(i, i), 1, true)
		if digit == nil then
			return nil
		end
		digit = digit - 1
		for bit = 0, 5 do
			local position = (i - 1) * 6 + bit
			local index = position // 8 + 1
			if (digit >> bit) & 1 == 1 and index <= #bytes then
				bytes[index] = bytes[index] | (1 << (position % 8))
			end
		end
	end
	local chars = {}
	for i = 9, #bytes do
		if bytes[i] == 0 then
			break
		end
		chars[#chars + 1] = string.char(bytes[i])
	end
	return table.concat(chars)
end

if Session:save_state("reopened", false, false, false) ~= 0 then
	fail("Ardour could not save the reopened session")
end
local found = io.popen("find '" .. sessionDir .. "/plugins' -name state.ttl")
local states = 0
for path in found:lines() do
	local ttl = io.open(path):read("a")
	local encoded = ttl:match('rizu:StateString> "([^"]+)"')
	local xml = encoded and decodeJuceBase64(encoded)
	if xml == nil or not xml:find("<CorvaneLive", 1, true) then
		fail("LV2: the session's " .. path .. " holds no state of ours")
	end
	local program = xml:match('program="(%-?%d+)"')
	local speed = tonumber(xml:match('id="speed" value="([^"]+)"'))
	if program ~= "4" or speed ~= 0 then
		fail(string.format("LV2: the saved state in %s has program %s and speed %s, expected 4 and 0",
			path, tostring(program), tostring(speed)))
	end
	states = states + 1
end
found:close()
if states == 0 then
	fail("LV2: the session holds no saved state of the plug-in")
end

-- 4. The voice, played in through JACK and recorded off the track.
generator:deactivate()
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
local voiceSeconds = tonumber(env("RIZU_VOICE_SECONDS"))
local voicePeakDb = tonumber(env("RIZU_VOICE_PEAK_DB"))
local voiceWav = env("RIZU_VOICE_WAV")
local recording = env("RIZU_RECORDING")
-- Ardour names its ports without its JACK client's name; JACK lists them with it.
local function jackName(port)
	local list = io.popen("jack_lsp")
	local full = nil
	for line in list:lines() do
		if line:sub(-#port - 1) == ":" .. port then
			full = line
		end
	end
	list:close()
	if full == nil then
		fail("JACK lists no port " .. port)
	end
	return full
end
local ins = { jackName(track:input():audio(0):name()), jackName(track:input():audio(1):name()) }
local outs = { jackName(track:output():audio(0):name()), jackName(track:output():audio(1):name()) }

local function shellQuote(text)
	return "'" .. text:gsub("'", "'\\''") .. "'"
end

-- Plays the voice once and returns the loudest the track's meter showed.
local function playVoice()
	os.execute("sndfile-jackplay " .. shellQuote(voiceWav) .. " > /dev/null 2>&1 &")
	local connected = false
	for _ = 1, 250 do
		if os.execute("jack_connect jackplay:out_1 " .. shellQuote(ins[1]) .. " 2> /dev/null && jack_connect jackplay:out_2 "
			.. shellQuote(ins[2]) .. " 2> /dev/null") then
			connected = true
			break
		end
		ARDOUR.LuaAPI.usleep(20000)
	end
	if not connected then
		fail("could not connect the voice player to the track's inputs " .. ins[1] .. ", " .. ins[2])
	end
	local loudest = -200
	local meter = track:peak_meter()
	local firstAudio = meter:input_streams():n_midi()
	local polls = math.floor(voiceSeconds * 50) + 25
	for _ = 1, polls do
		ARDOUR.LuaAPI.usleep(20000)
		for ch = 0, 1 do
			local db = meter:meter_level(firstAudio + ch, ARDOUR.MeterType.MeterPeak)
			if db ~= db or db == math.huge then
				fail("the track's meter reads " .. tostring(db) .. " while the voice plays")
			end
			loudest = math.max(loudest, db)
		end
	end
	return loudest
end

local recordSeconds = math.ceil(2 * voiceSeconds + 3)
local recorderPidFile = recording .. ".pid"
os.execute(string.format("jack_rec -f %s -d %d -b 24 %s %s > /dev/null 2>&1 & echo $! > %s", shellQuote(recording),
	recordSeconds, shellQuote(outs[1]), shellQuote(outs[2]), shellQuote(recorderPidFile)))
local recorderPid = io.open(recorderPidFile):read("l")
ARDOUR.LuaAPI.usleep(300000)

local bypassedDb = playVoice()
if math.abs(bypassedDb - voicePeakDb) > 1.0 then
	fail(string.format("with both plug-ins bypassed the voice peaks at %.2f dBFS on the track, the file at %.2f dBFS",
		bypassedDb, voicePeakDb))
end

lv2:to_insert():enable(true)
ARDOUR.LuaAPI.set_processor_param(vst3, 9, 0.0)
ARDOUR.LuaAPI.usleep(200000)
local tunedDb = playVoice()
if tunedDb > 0.0 or tunedDb < voicePeakDb - 6.0 then
	fail(string.format("tuned by both plug-ins the voice peaks at %.2f dBFS, the file at %.2f dBFS", tunedDb, voicePeakDb))
end
-- jack_rec stops by itself once it has its seconds.
local recorded = false
for _ = 1, 100 do
	if not os.execute("kill -0 " .. recorderPid .. " 2> /dev/null") then
		recorded = true
		break
	end
	ARDOUR.LuaAPI.usleep(100000)
end
if not recorded then
	os.execute("kill " .. recorderPid)
	fail("jack_rec did not finish its " .. recordSeconds .. " s off the track")
end

finish(0, string.format("PASS %s; parameters, bypass and state survived save and reopen (%d LV2 state file(s)); "
	.. "voice peak %.2f dBFS bypassed, %.2f dBFS tuned (file %.2f dBFS)",
	toneReport, states, bypassedDb, tunedDb, voicePeakDb))
