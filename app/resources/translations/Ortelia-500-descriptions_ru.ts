<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>ModuleDescription</name>
    <message>
        <source>10 V code</source>
        <translation>Код 10 В</translation>
    </message>
    <message>
        <source>2 V code</source>
        <translation>Код 2 В</translation>
    </message>
    <message>
        <source>20 mA code</source>
        <translation>Код 20 мА</translation>
    </message>
    <message>
        <source>20 mA point, mA</source>
        <translation>Точка 20 мА, мА</translation>
    </message>
    <message>
        <source>4 mA code</source>
        <translation>Код 4 мА</translation>
    </message>
    <message>
        <source>4 mA point, mA</source>
        <translation>Точка 4 мА, мА</translation>
    </message>
    <message>
        <source>ADC code / V</source>
        <translation>Код АЦП / В</translation>
    </message>
    <message>
        <source>ADC code / mA</source>
        <translation>Код АЦП / мА</translation>
    </message>
    <message>
        <source>ADC reference code</source>
        <translation>Опорный код АЦП</translation>
    </message>
    <message>
        <source>All channels</source>
        <translation>Все каналы</translation>
    </message>
    <message>
        <source>Board temperature, 0.1 °C</source>
        <translation>Температура платы, 0,1 °C</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Калибровать</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>Калибровка</translation>
    </message>
    <message>
        <source>Calibrations done</source>
        <translation>Выполнено калибровок</translation>
    </message>
    <message>
        <source>Channel %1</source>
        <translation>Канал %1</translation>
    </message>
    <message>
        <source>Channel %1 service mode</source>
        <translation>Сервисный режим канала %1</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Каналы</translation>
    </message>
    <message>
        <source>Conversion errors</source>
        <translation>Ошибки преобразования</translation>
    </message>
    <message>
        <source>Conversion time, µs</source>
        <translation>Время преобразования, мкс</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>Диагностика</translation>
    </message>
    <message>
        <source>Fault report delay, ms</source>
        <translation>Задержка сообщения о неисправности, мс</translation>
    </message>
    <message>
        <source>Filter depth, samples</source>
        <translation>Глубина фильтра, отсчётов</translation>
    </message>
    <message>
        <source>Heartbeat period, ms</source>
        <translation>Период heartbeat, мс</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Сведения</translation>
    </message>
    <message>
        <source>Input %1</source>
        <translation>Вход %1</translation>
    </message>
    <message>
        <source>Inputs</source>
        <translation>Входы</translation>
    </message>
    <message>
        <source>Last calibration (Unix time)</source>
        <translation>Последняя калибровка (время Unix)</translation>
    </message>
    <message>
        <source>Loop feedback, code / mA</source>
        <translation>Обратная связь контура, код / мА</translation>
    </message>
    <message>
        <source>Operating time, h</source>
        <translation>Наработка, ч</translation>
    </message>
    <message>
        <source>Output, DAC code / mA</source>
        <translation>Выход, код ЦАП / мА</translation>
    </message>
    <message>
        <source>Outputs</source>
        <translation>Выходы</translation>
    </message>
    <message>
        <source>Over range, channel mask</source>
        <translation>Выход за диапазон, маска каналов</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Сбросить</translation>
    </message>
    <message>
        <source>Set output</source>
        <translation>Задать выход</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Span trim, ppm</source>
        <translation>Подстройка диапазона, ppm</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Supply OK</source>
        <translation>Питание в норме</translation>
    </message>
    <message>
        <source>Supply voltage, mV</source>
        <translation>Напряжение питания, мВ</translation>
    </message>
    <message>
        <source>Wire break, channel mask</source>
        <translation>Обрыв линии, маска каналов</translation>
    </message>
    <message>
        <source>Zero trim, LSB</source>
        <translation>Подстройка нуля, ЕМР</translation>
    </message>
</context>
</TS>
