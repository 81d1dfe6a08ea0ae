-- Run by ardour7-lua from ardour_host.sh, which starts the JACK server and
-- passes everything through the environment:
--   RIZU_SESSION_DIR   folder for a new session (must not exist yet)
--   RIZU_LV2_URI       URI of the built LV2
--   RIZU_LV2_BINARY    the LV2 bundle's shared object
--   RIZU_VST3_BINARY   the VST3 bundle's shared object
--   RIZU_VST3_BUNDLE   the VST3 bundle, as Ardour's scanner indexed it
--
-- A sine tone goes through a stereo track: tone generator, our LV2, our VST3,
-- fader, meter. Prints "ardour_host: PASS ..." on success. Prints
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

if AudioEngine:set_backend("JACK", "", ""):isnil() then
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

finish(0, string.format("PASS %d Hz tone at %d dBFS through LV2 and VST3: track meter %s dBFS; mean run time %s",
	toneHz, toneDb, table.concat(levels, " / "), table.concat(timing, ", ")))
